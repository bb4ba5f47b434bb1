#include "platform/renderer.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/cp866.h"

namespace veska {
namespace {

// The PC's colour numbers (blue 1, red 4, brown 6) in the ANSI order (red 1, blue 4).
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

// The UTF-8 glyph of every code page 866 byte, built once.
const std::array<std::string, 256>& Glyphs() {
  static const std::array<std::string, 256> glyphs = [] {
    std::array<std::string, 256> table;
    for (int b = 0; b < 256; ++b)
      AppendUtf8(table[b], Cp866ToUnicode(static_cast<std::uint8_t>(b)));
    return table;
  }();
  return glyphs;
}

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

// CSI n <final>, with n left out when it is 1.
std::string CsiCount(int n, char final_byte) {
  std::string s = "\x1b[";
  if (n != 1) AppendNumber(s, n);
  s += final_byte;
  return s;
}

}  // namespace

bool Renderer::HasBlinkingCells(const CellGrid& grid) {
  for (const Cell& cell : grid.cells) {
    if (cell.attr & 0x80) return true;
  }
  return false;
}

std::uint8_t Renderer::DrawnAttr(std::uint8_t attr, bool blink_hidden) const {
  if (!options_.emulate_blink || !(attr & 0x80)) return attr;
  attr &= 0x7F;
  if (blink_hidden) attr = static_cast<std::uint8_t>((attr & 0x70) | ((attr >> 4) & 0x07));
  return attr;
}

std::string Renderer::Render(const CellGrid& grid, const CursorState& cursor, bool blink_hidden) {
  std::string out;
  const bool full = full_redraw_;
  if (full) {
    // Default colours first, so that the area beyond 80 x 25 is cleared to the
    // terminal's own background.
    out += "\x1b[0m\x1b[2J";
    pen_ = Pen{};
    line_ = column_ = 0;
    cursor_visible_ = cursor_shape_ = -1;
    full_redraw_ = false;
  }
  for (int line = 1; line <= kScreenLines; ++line) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      Cell cell = grid.at(line, column);
      cell.attr = DrawnAttr(cell.attr, blink_hidden);
      if (!full && shown_.at(line, column) == cell) continue;
      MoveTo(out, line, column);
      SetPen(out, cell.attr);
      Put(out, cell);
      shown_.at(line, column) = cell;
    }
  }

  if (cursor.visible) {
    int shape = cursor.insert_shape ? 1 : 3;  // blinking block / blinking underline
    if (shape != cursor_shape_) {
      out += "\x1b[";
      AppendNumber(out, shape);
      out += " q";
      cursor_shape_ = shape;
    }
    MoveTo(out, std::clamp(cursor.line, 1, kScreenLines),
           std::clamp(cursor.column, 1, kScreenColumns));
    if (cursor_visible_ != 1) out += "\x1b[?25h";
    cursor_visible_ = 1;
  } else if (cursor_visible_ != 0) {
    out += "\x1b[?25l";
    cursor_visible_ = 0;
  }
  return out;
}

// Appends the shortest of the usual ways to get from the known position to (line,
// column): CUP, CR, LF, the relative moves, or re-sending unchanged cells in the pen's
// colours.
void Renderer::MoveTo(std::string& out, int line, int column) {
  if (line == line_ && column == column_) return;
  std::string best = "\x1b[";
  if (line != 1 || column != 1) AppendNumber(best, line);
  if (column != 1) {
    best += ';';
    AppendNumber(best, column);
  }
  best += 'H';
  auto consider = [&best](std::string candidate) {
    if (candidate.size() < best.size()) best = std::move(candidate);
  };
  if (line_ != 0 && column_ != 0) {
    std::string vertical;
    if (line > line_) {
      int down = line - line_;
      vertical = down <= 3 ? std::string(down, '\n') : CsiCount(down, 'B');
    } else if (line < line_) {
      vertical = CsiCount(line_ - line, 'A');
    }
    if (column == column_) consider(vertical);
    if (column == 1) consider("\r" + vertical);
    if (column > column_) {
      consider(vertical + CsiCount(column - column_, 'C'));
      if (line == line_ && column - column_ <= 8) {
        // The cells in between are unchanged: sending them again may be cheaper.
        std::string again;
        bool same_pen = true;
        for (int c = column_; c < column && same_pen; ++c) {
          const Cell& cell = shown_.at(line, c);
          int fg = cell.attr & 0x0F, bg = (cell.attr >> 4) & 0x07;
          same_pen = fg == pen_.fg && bg == pen_.bg && bool(cell.attr & 0x80) == pen_.blink;
          again += Glyphs()[cell.ch];
        }
        if (same_pen) consider(again);
      }
    } else if (column < column_) {
      consider(vertical + CsiCount(column_ - column, 'D'));
      if (column > 1) consider("\r" + vertical + CsiCount(column - 1, 'C'));
    }
  }
  out += best;
  line_ = line;
  column_ = column;
}

void Renderer::SetPen(std::string& out, std::uint8_t attr) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  const bool blink = (attr & 0x80) != 0;
  std::string params;
  auto add = [&params](int value) {
    if (!params.empty()) params += ';';
    AppendNumber(params, value);
  };
  if (fg != pen_.fg) add(fg < 8 ? 30 + kAnsiColour[fg] : 90 + kAnsiColour[fg - 8]);
  if (bg != pen_.bg) add(40 + kAnsiColour[bg]);
  if (blink != pen_.blink) add(blink ? 5 : 25);
  if (params.empty()) return;
  out += "\x1b[";
  out += params;
  out += 'm';
  pen_ = Pen{fg, bg, blink};
}

void Renderer::Put(std::string& out, const Cell& cell) {
  out += Glyphs()[cell.ch];
  // Past the last column the terminal may wait to wrap (an 80-column window) or stand
  // in column 81: the next move must be absolute.
  column_ = column_ == kScreenColumns ? 0 : column_ + 1;
  if (column_ == 0) line_ = 0;
}

}  // namespace veska
