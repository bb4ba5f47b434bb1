// The real terminal: a UTF-8 terminal on stdin/stdout driven with termios and escape
// sequences. It shows the 80 x 25 grid at the top-left corner of the alternate screen,
// reads keys through KeyDecoder (kitty keyboard protocol and xterm modifyOtherKeys when
// the terminal has them) and puts the terminal back as it found it on every way out.
//
// Ways out and what they restore (termios, keyboard modes, keypad mode, auto-wrap,
// colours, cursor shape and visibility, the main screen):
//  - the destructor, or Restore() called earlier (before exit(255), say): everything;
//  - SIGTERM, SIGHUP, SIGINT: the handler only records the signal; the next (or the
//    current) ReadKey or PeekKey throws TerminalClosed, and so does input reaching its
//    end. The program catches it in main, closes its files, lets the terminal's
//    destructor run and ends with status 0;
//  - SIGSEGV, SIGBUS, SIGFPE, SIGABRT: the handler writes the restore sequence with
//    write(2), restores termios, and passes the signal on to the handler that was there
//    before (the default one: the process dies as it would have).
// SIGWINCH redraws; below 80 x 25 a message (Russian and English) asks for a larger
// window, keys still arrive. Too small at start, the terminal is first asked to resize
// itself, and the message waits kResizeWaitHundredths for the window to grow.
// SIGTSTP (a stop asked for from outside) puts the terminal back, kitty flags included,
// before the process stops; SIGCONT enters raw mode and the modes again and redraws.
// Only one PosixTerminal may exist at a time.
#pragma once

#include <termios.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/clock.h"
#include "platform/key_decoder.h"
#include "platform/renderer.h"
#include "platform/terminal.h"

namespace veska {

// The terminal went away (hang-up, end of input) or the process was asked to end.
struct TerminalClosed : std::runtime_error {
  explicit TerminalClosed(const std::string& why) : std::runtime_error(why) {}
};

class PosixTerminal : public Terminal {
 public:
  struct Options {
    int input_fd = 0;
    int output_fd = 1;
    // Blink by redrawing (works everywhere) instead of SGR 5.
    bool emulate_blink = true;
    // Reads VESKA_BLINK (=sgr: use the terminal's blinking) and TERM (linux).
    static Options FromEnvironment();
  };

  // How often emulated blinking changes phase, and how long the start-up queries may
  // wait for the terminal's answer.
  static constexpr std::int64_t kBlinkHalfPeriodHundredths = 50;
  static constexpr std::int64_t kQueryTimeoutHundredths = 20;
  static constexpr std::int64_t kResizeWaitHundredths = 50;

  // Enters raw mode and the alternate screen. Throws std::runtime_error when the input
  // is not a terminal.
  PosixTerminal(Clock& clock, Options options);
  explicit PosixTerminal(Clock& clock) : PosixTerminal(clock, Options::FromEnvironment()) {}
  ~PosixTerminal() override;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  void Present(const CellGrid& grid, const CursorState& cursor) override;
  key::Code ReadKey(std::int64_t timeout_hundredths) override;
  key::Code PeekKey() override;
  void Bell() override;
  bool TakeBreak() override;

  // Puts the terminal back as it was; afterwards the object only answers TerminalClosed
  // to reads and ignores output. Safe to call more than once.
  void Restore();

  bool kitty_keyboard() const { return kitty_keyboard_; }

 private:
  void EnterModes();
  void QueryKeyboard();
  void ReadInput(std::int64_t wait_hundredths);
  void HandleSignals();
  void AfterInput();
  void UpdateSize();
  void Draw();
  void ShowTooSmall();
  void WriteAll(const std::string& bytes);
  void ThrowIfClosed();

  Clock& clock_;
  Options options_;
  KeyDecoder decoder_;
  Renderer renderer_;
  termios saved_termios_{};
  bool restored_ = false;
  bool kitty_keyboard_ = false;
  bool closed_ = false;
  std::string closed_reason_;
  bool break_ = false;

  CellGrid grid_{};
  CursorState cursor_{};
  bool have_frame_ = false;
  int columns_ = 80;
  int lines_ = 25;
  bool too_small_ = false;
  bool too_small_shown_ = false;  // the message is on the screen
  std::int64_t too_small_message_at_ = 0;
  bool blink_hidden_ = false;
  std::int64_t next_blink_ = 0;
  std::int64_t esc_deadline_ = 0;
};

}  // namespace veska
