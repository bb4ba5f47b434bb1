// Turns successive cell grids into the escape bytes that update a UTF-8 terminal: the
// first frame (and any frame after Invalidate) clears the terminal and draws all 25 x 80
// cells at its top-left corner; later frames send only the cells that changed, with the
// cheapest cursor moves and only the SGR parameters that differ. Pure: it remembers what
// it has sent and returns bytes; writing them is the caller's job.
//
// Colours: foreground 0-15 as SGR 30-37 / 90-97, background 0-7 as SGR 40-47, attribute
// bit 7 as SGR 5 (blink). With Options::emulate_blink the terminal's blink is not used:
// blinking cells are drawn normally in the visible phase and with their foreground equal
// to their background in the hidden phase, and the caller alternates the phases.
#pragma once

#include <cstdint>
#include <string>

#include "platform/cell.h"

namespace veska {

class Renderer {
 public:
  struct Options {
    bool emulate_blink = false;
  };

  Renderer() = default;
  explicit Renderer(Options options) : options_(options) {}

  // The bytes that bring the terminal from the last frame to this one. `blink_hidden`
  // selects the hidden phase of emulated blinking (ignored without emulation).
  std::string Render(const CellGrid& grid, const CursorState& cursor, bool blink_hidden = false);

  // The next Render redraws everything: after a resize, or after the caller wrote to
  // the terminal itself.
  void Invalidate() { full_redraw_ = true; }

  bool emulates_blink() const { return options_.emulate_blink; }
  static bool HasBlinkingCells(const CellGrid& grid);

 private:
  struct Pen {
    int fg = -1;  // attribute colour numbers as drawn; -1: unknown
    int bg = -1;
    bool blink = false;
  };

  std::uint8_t DrawnAttr(std::uint8_t attr, bool blink_hidden) const;
  void MoveTo(std::string& out, int line, int column);
  void SetPen(std::string& out, std::uint8_t attr);
  void Put(std::string& out, const Cell& cell);

  Options options_;
  bool full_redraw_ = true;
  CellGrid shown_;  // what the terminal shows: characters and the attributes as drawn
  Pen pen_;
  int line_ = 0;  // cursor position on the terminal; 0: unknown
  int column_ = 0;
  int cursor_visible_ = -1;  // -1: unknown
  int cursor_shape_ = -1;
};

}  // namespace veska
