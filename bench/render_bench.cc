// Bytes and time per frame of the renderer: the first frame of a browse-list screen, and
// the frames of a bar move (a 2-cell recolour, and a 76 x 3 bar moving down one row).
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/cp866.h"
#include "platform/renderer.h"

namespace {

using veska::Cell;
using veska::CellGrid;
using veska::CursorState;
using veska::Renderer;

void Text(CellGrid& grid, int line, int column, const std::string& cp866, std::uint8_t attr) {
  for (std::size_t k = 0; k < cp866.size() && column + static_cast<int>(k) <= 80; ++k) {
    grid.at(line, column + static_cast<int>(k)) = {static_cast<std::uint8_t>(cp866[k]), attr};
  }
}

void Paint(CellGrid& grid, int line, int column, int lines, int columns, std::uint8_t attr) {
  for (int l = line; l < line + lines; ++l) {
    for (int c = column; c < column + columns; ++c) grid.at(l, c).attr = attr;
  }
}

// A phrase list: double frame, title, 13 three-line rows of English and Russian text.
CellGrid BrowseScreen() {
  CellGrid grid;
  for (Cell& cell : grid.cells) cell = {' ', 0x1F};
  for (int c = 1; c <= 80; ++c) {
    grid.at(1, c) = {0xCD, 0x1E};
    grid.at(25, c) = {0xCD, 0x1E};
  }
  for (int l = 1; l <= 25; ++l) {
    grid.at(l, 1) = {0xBA, 0x1E};
    grid.at(l, 80) = {0xBA, 0x1E};
  }
  Text(grid, 1, 28, veska::Cp(" ◄ АФФЕКТИВНЫЙ VESKA ► "), 0x1E);
  for (int row = 0; row < 7; ++row) {
    int line = 3 + row * 3;
    Text(grid, line, 3, "00" + std::to_string(100 + row) + "  I would rather not talk about it.",
         0x1F);
    Text(grid, line + 1, 10, veska::Cp("Я бы предпочёл не говорить об этом."), 0x1B);
    Text(grid, line + 2, 10, veska::Cp("02 радость, удача"), 0x17);
  }
  return grid;
}

template <typename F>
double MicrosPerCall(int rounds, F&& f) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) f(i);
  std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / rounds;
}

}  // namespace

int main() {
  const CellGrid screen = BrowseScreen();
  const CursorState hidden{};

  Renderer first;
  std::size_t first_bytes = first.Render(screen, hidden).size();
  double first_us = MicrosPerCall(2000, [&](int) {
    first.Invalidate();
    first.Render(screen, hidden);
  });

  // A 2-cell recolour (a menu item's marker), back and forth.
  CellGrid two = screen;
  Paint(two, 12, 40, 1, 2, 0x4F);
  Renderer small;
  small.Render(screen, hidden);
  std::size_t two_bytes = small.Render(two, hidden).size();
  double two_us = MicrosPerCall(20000, [&](int i) { small.Render(i % 2 ? two : screen, hidden); });

  // The list bar (76 x 3, black on cyan) moves down one row: six lines recoloured.
  CellGrid bar_up = screen, bar_down = screen;
  Paint(bar_up, 3, 3, 3, 76, 0x30);
  Paint(bar_down, 6, 3, 3, 76, 0x30);
  Renderer bar;
  bar.Render(bar_up, hidden);
  std::size_t bar_bytes = bar.Render(bar_down, hidden).size();
  double bar_us =
      MicrosPerCall(20000, [&](int i) { bar.Render(i % 2 ? bar_up : bar_down, hidden); });

  Renderer unchanged;
  unchanged.Render(screen, hidden);
  std::size_t same_bytes = unchanged.Render(screen, hidden).size();
  double same_us = MicrosPerCall(20000, [&](int) { unchanged.Render(screen, hidden); });

  std::printf("%-44s %8s %12s\n", "frame", "bytes", "us/frame");
  std::printf("%-44s %8zu %12.2f\n", "first frame, browse screen (2000 cells)", first_bytes,
              first_us);
  std::printf("%-44s %8zu %12.2f\n", "recolour 2 cells", two_bytes, two_us);
  std::printf("%-44s %8zu %12.2f\n", "bar 76x3 moves one row (2 x 228 cells)", bar_bytes, bar_us);
  std::printf("%-44s %8zu %12.2f\n", "unchanged frame", same_bytes, same_us);
  std::printf("bar move / first frame: %.1f%% of the bytes\n", 100.0 * bar_bytes / first_bytes);
  return 0;
}
