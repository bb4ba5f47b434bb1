// The host terminal as the screen model needs it: show a cell grid, deliver key codes,
// ring the bell. The real one (posix_terminal.h) drives a UTF-8 terminal; tests use
// tests/support/fake_terminal.h.
#pragma once

#include <cstdint>

#include "platform/cell.h"
#include "platform/keycodes.h"

namespace veska {

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Shows the grid and the cursor. Only what changed since the last call is sent.
  virtual void Present(const CellGrid& grid, const CursorState& cursor) = 0;

  // Waits up to `timeout_hundredths` (negative: without limit) for a key and returns its
  // code, or key::kNone when the time ran out. Waiting advances the program's Clock.
  virtual key::Code ReadKey(std::int64_t timeout_hundredths) = 0;

  // The code of the next waiting key without taking it; key::kNone when none waits.
  virtual key::Code PeekKey() = 0;

  // A short audible signal (the terminal bell).
  virtual void Bell() = 0;

  // True once after the user pressed Ctrl-Break (Ctrl-C); reading clears it.
  virtual bool TakeBreak() = 0;
};

}  // namespace veska
