// The program-stop screen and the Ctrl-Break check.
#include <string>

#include "screen/screen.h"

namespace veska {
namespace {

constexpr int kBoxLine = 10, kBoxColumn = 16, kBoxLines = 7, kBoxColumns = 50;
constexpr std::uint8_t kBoxColour = 0x4f;  // white on red
constexpr int kTextColumn = 18, kTextWidth = 46;

// Writes `text` centred within the 46 columns that start at column 18.
void ShowCentred(Screen& screen, int line, std::string_view text) {
  if (text.size() > static_cast<std::size_t>(kTextWidth)) text = text.substr(0, kTextWidth);
  // An odd spare column goes to the right: the 15 characters of "NO REASON GIVEN" leave 31, so the
  // text starts at 18 + 15 = 33.
  int start = kTextColumn + (kTextWidth - static_cast<int>(text.size())) / 2;
  for (std::size_t k = 0; k < text.size(); ++k) {
    screen.Put(line, start + static_cast<int>(k), static_cast<std::uint8_t>(text[k]), kBoxColour);
  }
}

void DrawDoubleFrame(Screen& screen, int line, int column, int lines, int columns,
                     std::uint8_t attr) {
  for (int l = line; l < line + lines; ++l) {
    for (int c = column; c < column + columns; ++c) {
      bool top = l == line, bottom = l == line + lines - 1;
      bool left = c == column, right = c == column + columns - 1;
      std::uint8_t ch = ' ';
      // Later tests overwrite earlier ones: a corner first gets the horizontal, then the vertical
      // bar, and last its own character, so the corner tests must stay at the end.
      if (top || bottom) ch = 0xCD;    // ═
      if (left || right) ch = 0xBA;    // ║
      if (top && left) ch = 0xC9;      // ╔
      if (top && right) ch = 0xBB;     // ╗
      if (bottom && left) ch = 0xC8;   // ╚
      if (bottom && right) ch = 0xBC;  // ╝
      screen.Put(l, c, ch, attr);
    }
  }
}

// Draws straight into the grid without opening a window, so the window stack is untouched. Returns
// only after Enter; the quit keys leave by throwing ProgramExit, with the box still in the grid.
void RunStopBox(Screen& screen, std::string text) {
  if (text.size() > static_cast<std::size_t>(kTextWidth)) text.resize(kTextWidth);
  std::vector<Cell> saved;
  for (int l = 0; l < kBoxLines; ++l) {
    for (int c = 0; c < kBoxColumns; ++c) {
      saved.push_back(screen.grid().at(kBoxLine + l, kBoxColumn + c));
    }
  }
  const CursorState cursor = screen.cursor();
  DrawDoubleFrame(screen, kBoxLine, kBoxColumn, kBoxLines, kBoxColumns, kBoxColour);
  ShowCentred(screen, 11, "Program Stop  " + std::string(kVersionText));
  ShowCentred(screen, 13, text);
  ShowCentred(screen, 15, "Press Esc to quit program, Enter to continue");
  screen.HideCursor();
  for (;;) {
    screen.Present();
    // Read from the terminal itself, not through ReadFieldKey, so the answer does not become the
    // last key of the interrupted procedure.
    key::Code code = screen.terminal().ReadKey(-1);
    if (code == key::kEsc || code == key::kCtrlEsc || code == key::kCtrlQ) throw ProgramExit{0};
    if (code == key::kEnter || code == key::kCtrlEnter) break;
    if (code != key::kNone) screen.Beep();
  }
  // Walks the cells in the same row-major order as the saving loop, so both loops must change
  // together. Only the grid is restored here; the terminal shows it at the next Present.
  std::size_t k = 0;
  for (int l = 0; l < kBoxLines; ++l) {
    for (int c = 0; c < kBoxColumns; ++c)
      screen.grid().at(kBoxLine + l, kBoxColumn + c) = saved[k++];
  }
  // A cursor that was hidden before the box stays hidden.
  if (cursor.visible) {
    screen.SetCursor(cursor.line, cursor.column);
  }
}

}  // namespace

// An absent message and an empty one differ: the first shows NO REASON GIVEN, the second a pair of
// quotes.
void Screen::Stop(std::optional<std::string_view> message_cp866) {
  std::string message = "NO REASON GIVEN";
  if (message_cp866) message = std::string("'").append(*message_cp866).append("'");
  RunStopBox(*this, message);
}

void Screen::CheckBreak() {
  if (terminal_.TakeBreak()) RunStopBox(*this, "Ctrl-Break");
}

}  // namespace veska
