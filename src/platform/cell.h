// The 25 x 80 text screen as a grid of (code page 866 byte, colour attribute) cells.
// The screen model draws into a CellGrid; a Terminal shows it.
#pragma once

#include <array>
#include <cstdint>

namespace veska {

inline constexpr int kScreenLines = 25;
inline constexpr int kScreenColumns = 80;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Cells in row-major order; line and column count from 1 as on the screens.
struct CellGrid {
  std::array<Cell, kScreenLines * kScreenColumns> cells{};

  Cell& at(int line, int column) { return cells[(line - 1) * kScreenColumns + (column - 1)]; }
  const Cell& at(int line, int column) const {
    return cells[(line - 1) * kScreenColumns + (column - 1)];
  }
  friend bool operator==(const CellGrid&, const CellGrid&) = default;
};

// Where the cursor stands; hidden when `visible` is false. `insert_shape` asks for the
// cursor shape of insert mode (a block) instead of overwrite mode (an underline).
struct CursorState {
  bool visible = false;
  int line = 1;
  int column = 1;
  bool insert_shape = false;
  friend bool operator==(const CursorState&, const CursorState&) = default;
};

}  // namespace veska
