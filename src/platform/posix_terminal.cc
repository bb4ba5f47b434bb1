#include "platform/posix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace veska {
namespace {

// Start-up: alternate screen, application keypad (DECKPAM), no bracketed paste, no
// auto-wrap, xterm modifyOtherKeys level 2, hidden cursor; then the kitty keyboard
// query with a primary device attributes query behind it as a fence: every terminal
// answers DA1, so its answer ends the wait whether or not kitty's came first.
constexpr std::string_view kEnterModes = "\x1b[?1049h\x1b=\x1b[?2004l\x1b[?7l\x1b[>4;2m\x1b[?25l";
constexpr std::string_view kQuery = "\x1b[?u\x1b[c";
// Kitty progressive enhancement, pushed on the terminal's stack and popped at exit:
// disambiguate escape codes (1), report alternate keys (4), report every key as an
// escape code (8: else the keypad's * + - arrive as the characters they type) and the
// text each key types (16: Shift, Caps Lock and the layout resolved by the terminal).
// Event types (2) stay off: releases and repeats are not wanted.
constexpr std::string_view kKittyPush = "\x1b[>29u";
constexpr std::string_view kKittyPop = "\x1b[<u";
// Exit: modifyOtherKeys off, numeric keypad (DECKPNM), auto-wrap on, default colours,
// the terminal's default cursor shape, cursor shown, main screen.
constexpr std::string_view kLeaveModes =
    "\x1b[>4;0m\x1b>\x1b[?7h\x1b[0m\x1b[0 q\x1b[?25h\x1b[?1049l";
// xterm's window operation "resize the text area to 25 lines by 80 columns"; terminals
// that do not honour it ignore it.
constexpr std::string_view kResizeRequest = "\x1b[8;25;80t";

// What the signal handlers need, kept where they can reach it without locks.
struct SignalState {
  int output_fd = 1;
  int input_fd = 0;
  termios saved{};
  char restore[64] = {};
  std::size_t restore_length = 0;
  volatile sig_atomic_t active = 0;
  volatile sig_atomic_t close_signal = 0;
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t continued = 0;
  volatile sig_atomic_t stop_restored = 0;  // the terminal was put back for a SIGTSTP
  int wake_pipe[2] = {-1, -1};
};
SignalState g_state;

constexpr int kCloseSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT};
struct sigaction g_previous[NSIG];
struct sigaction g_previous_winch, g_previous_cont, g_previous_pipe, g_previous_tstp;

void WakeUp() {
  if (g_state.wake_pipe[1] >= 0) {
    const char byte = 0;
    [[maybe_unused]] ssize_t ignored = write(g_state.wake_pipe[1], &byte, 1);
  }
}

void OnCloseSignal(int signal_number) {
  g_state.close_signal = signal_number;
  WakeUp();
}

void OnResize(int) {
  g_state.resized = 1;
  WakeUp();
}

void OnContinue(int) {
  g_state.continued = 1;
  WakeUp();
}

// Only async-signal-safe calls: write, tcsetattr, sigaction, raise.
void OnCrash(int signal_number) {
  if (g_state.active) {
    g_state.active = 0;
    [[maybe_unused]] ssize_t ignored =
        write(g_state.output_fd, g_state.restore, g_state.restore_length);
    tcsetattr(g_state.input_fd, TCSANOW, &g_state.saved);
  }
  sigaction(signal_number, &g_previous[signal_number], nullptr);
  raise(signal_number);
}

void Install(int signal_number, void (*handler)(int), struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: poll() wakes up, the pipe says why
  sigaction(signal_number, &action, previous);
}

// A stop asked for from outside (kill -TSTP): the terminal is put back first, so that the
// shell works while the program sleeps (under the kitty protocol it would receive every
// key as an escape code), then the process stops. SIGCONT brings the modes back.
void OnStop(int signal_number) {
  if (g_state.active) {
    [[maybe_unused]] ssize_t ignored =
        write(g_state.output_fd, g_state.restore, g_state.restore_length);
    tcsetattr(g_state.input_fd, TCSANOW, &g_state.saved);
    g_state.stop_restored = 1;
  }
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(signal_number, &stop, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal_number);  // stops here until SIGCONT
  Install(signal_number, OnStop, nullptr);
}

termios RawMode(termios mode) {
  mode.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  mode.c_oflag &= ~OPOST;
  mode.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  mode.c_cflag &= ~(CSIZE | PARENB);
  mode.c_cflag |= CS8;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

// The columns a UTF-8 text takes: one per character.
int Columns(std::string_view utf8) {
  return static_cast<int>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// A space that Wrapped() never breaks a line at ("80 x 25" stays on one line).
constexpr std::string_view kKeepTogether = "\u00a0";

// The first `columns` characters of the UTF-8 `text`, as bytes.
std::size_t BytesOfColumns(std::string_view text, int columns) {
  std::size_t at = 0;
  for (int taken = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && taken++ == columns) break;
  }
  return at;
}

// The pieces in which `word` goes on the lines of `width` columns: the word, or when it is
// wider, its parts between the spaces kept together, each cut to the width if need be.
std::vector<std::string_view> WordPieces(std::string_view word, int width) {
  if (Columns(word) <= width) return {word};
  std::vector<std::string_view> pieces;
  for (std::size_t from = 0; from <= word.size();) {
    const std::size_t end = std::min(word.find(kKeepTogether, from), word.size());
    for (std::string_view part = word.substr(from, end - from); !part.empty();) {
      const std::size_t cut = BytesOfColumns(part, std::max(width, 1));
      pieces.push_back(part.substr(0, cut));
      part.remove_prefix(cut);
    }
    from = end + kKeepTogether.size();
  }
  return pieces;
}

// Wraps the words of the UTF-8 `text` to lines of at most `width` columns.
std::string Wrapped(std::string_view text, int width) {
  std::string out, line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    for (std::string_view word : WordPieces(text.substr(at, end - at), width)) {
      if (!line.empty() && Columns(line) + 1 + Columns(word) > width) {
        out += line + "\r\n";
        line.clear();
      }
      if (!line.empty()) line += ' ';
      line += word;
    }
    at = end + 1;
  }
  out += line;
  std::string shown;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out.compare(i, kKeepTogether.size(), kKeepTogether) == 0) {
      shown += ' ';
      i += kKeepTogether.size() - 1;
    } else {
      shown += out[i];
    }
  }
  return shown;
}

}  // namespace

PosixTerminal::Options PosixTerminal::Options::FromEnvironment() {
  Options options;
  const char* blink = std::getenv("VESKA_BLINK");
  if (blink != nullptr && std::string_view(blink) == "sgr") options.emulate_blink = false;
  return options;
}

PosixTerminal::PosixTerminal(Clock& clock, Options options)
    : clock_(clock),
      options_(options),
      decoder_([] {
        const char* term = std::getenv("TERM");
        return KeyDecoder::Options{term != nullptr && std::string_view(term) == "linux"};
      }()),
      renderer_(Renderer::Options{options.emulate_blink}) {
  if (g_state.active) throw std::runtime_error("a terminal is already open");
  if (!isatty(options_.input_fd) || tcgetattr(options_.input_fd, &saved_termios_) != 0) {
    throw std::runtime_error("VESKA must run in a terminal");
  }
  g_state.input_fd = options_.input_fd;
  g_state.output_fd = options_.output_fd;
  g_state.saved = saved_termios_;
  g_state.close_signal = 0;
  g_state.resized = 0;
  g_state.continued = 0;
  g_state.stop_restored = 0;
  std::string restore = std::string(kLeaveModes);
  std::memcpy(g_state.restore, restore.data(), restore.size());
  g_state.restore_length = restore.size();
  if (pipe(g_state.wake_pipe) == 0) {
    for (int fd : g_state.wake_pipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  g_state.active = 1;
  for (int s : kCloseSignals) Install(s, OnCloseSignal, &g_previous[s]);
  for (int s : kCrashSignals) Install(s, OnCrash, &g_previous[s]);
  Install(SIGWINCH, OnResize, &g_previous_winch);
  Install(SIGCONT, OnContinue, &g_previous_cont);
  Install(SIGTSTP, OnStop, &g_previous_tstp);
  Install(SIGPIPE, SIG_IGN, &g_previous_pipe);

  EnterModes();
  QueryKeyboard();
  UpdateSize();
  if (too_small_) {
    // Most terminals open at 80 x 24; some grow on request. The message waits a moment
    // so that it does not flash up before the window has grown.
    WriteAll(std::string(kResizeRequest));
    too_small_message_at_ = clock_.NowHundredths() + kResizeWaitHundredths;
  }
}

PosixTerminal::~PosixTerminal() { Restore(); }

void PosixTerminal::EnterModes() {
  termios raw = RawMode(saved_termios_);
  tcsetattr(options_.input_fd, TCSANOW, &raw);
  WriteAll(std::string(kEnterModes));
}

// Waits up to kQueryTimeoutHundredths for the answers; keys typed meanwhile stay queued.
void PosixTerminal::QueryKeyboard() {
  WriteAll(std::string(kQuery));
  const std::int64_t deadline = clock_.NowHundredths() + kQueryTimeoutHundredths;
  bool answered = false;
  std::optional<int> flags;
  while (!answered) {
    std::int64_t left = deadline - clock_.NowHundredths();
    if (left <= 0) break;
    ReadInput(left);
    if (closed_) break;
    if (auto f = decoder_.TakeKittyFlags()) flags = f;
    answered = decoder_.TakeDeviceAttributes();
  }
  if (flags.has_value()) {
    kitty_keyboard_ = true;
    // The way back first: a signal that comes right after the push must pop the flags.
    std::string restore = std::string(kKittyPop) + std::string(kLeaveModes);
    std::memcpy(g_state.restore, restore.data(), restore.size());
    g_state.restore_length = restore.size();
    WriteAll(std::string(kKittyPush));
  }
}

void PosixTerminal::Restore() {
  if (restored_) return;
  restored_ = true;
  g_state.active = 0;
  [[maybe_unused]] ssize_t ignored =
      write(options_.output_fd, g_state.restore, g_state.restore_length);
  tcsetattr(options_.input_fd, TCSANOW, &saved_termios_);
  for (int s : kCloseSignals) sigaction(s, &g_previous[s], nullptr);
  for (int s : kCrashSignals) sigaction(s, &g_previous[s], nullptr);
  sigaction(SIGWINCH, &g_previous_winch, nullptr);
  sigaction(SIGCONT, &g_previous_cont, nullptr);
  sigaction(SIGTSTP, &g_previous_tstp, nullptr);
  sigaction(SIGPIPE, &g_previous_pipe, nullptr);
  for (int& fd : g_state.wake_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  if (!closed_) {
    closed_ = true;
    closed_reason_ = "the terminal was restored";
  }
}

void PosixTerminal::WriteAll(const std::string& bytes) {
  if (restored_) return;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(options_.output_fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // the terminal is gone; the next read reports it
    }
  }
}

void PosixTerminal::ThrowIfClosed() {
  HandleSignals();
  if (closed_) throw TerminalClosed(closed_reason_);
}

void PosixTerminal::HandleSignals() {
  if (g_state.close_signal != 0 && !closed_) {
    closed_ = true;
    closed_reason_ = std::string("signal ") + strsignal(g_state.close_signal);
  }
  if (g_state.continued) {
    g_state.continued = 0;
    if (!restored_) {
      EnterModes();  // the shell may have changed modes while stopped
      // After SIGTSTP the flags were popped; after SIGSTOP they are still there.
      if (g_state.stop_restored && kitty_keyboard_) WriteAll(std::string(kKittyPush));
    }
    g_state.stop_restored = 0;
    renderer_.Invalidate();
    UpdateSize();
    Draw();
  }
  if (g_state.resized) {
    g_state.resized = 0;
    renderer_.Invalidate();
    UpdateSize();
    Draw();
  }
}

void PosixTerminal::UpdateSize() {
  winsize size{};
  if (ioctl(options_.output_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns_ = size.ws_col;
    lines_ = size.ws_row;
  }
  too_small_ = columns_ < kScreenColumns || lines_ < kScreenLines;
}

// Reads what arrives within `wait_hundredths` (negative: without limit) and feeds it to
// the decoder; a wake-up by a signal ends the wait early.
void PosixTerminal::ReadInput(std::int64_t wait_hundredths) {
  pollfd fds[2] = {{options_.input_fd, POLLIN, 0}, {g_state.wake_pipe[0], POLLIN, 0}};
  int timeout_ms = wait_hundredths < 0
                       ? -1
                       : static_cast<int>(std::min<std::int64_t>(wait_hundredths, 1'000'000) * 10);
  int ready = poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout_ms);
  if (ready <= 0) return;  // time out, or a signal (handled by the caller)
  if (fds[1].revents & POLLIN) {
    char drain[64];
    while (read(g_state.wake_pipe[0], drain, sizeof drain) > 0) {
    }
  }
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    char buffer[4096];
    ssize_t n = read(options_.input_fd, buffer, sizeof buffer);
    if (n > 0) {
      decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      esc_deadline_ = clock_.NowHundredths() + KeyDecoder::kEscTimeoutHundredths;
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      closed_ = true;
      closed_reason_ = "the terminal's input ended";
    }
  }
}

// Collects what the decoder found besides keys.
void PosixTerminal::AfterInput() {
  if (decoder_.HasPending() && clock_.NowHundredths() >= esc_deadline_) decoder_.EscTimeout();
  if (decoder_.TakeBreak()) break_ = true;
  if (decoder_.TakeBeeps() > 0) Bell();
  decoder_.TakeKittyFlags();
  decoder_.TakeDeviceAttributes();
}

key::Code PosixTerminal::ReadKey(std::int64_t timeout_hundredths) {
  const std::int64_t start = clock_.NowHundredths();
  for (;;) {
    ThrowIfClosed();
    AfterInput();
    const bool message_due = have_frame_ && too_small_ && !too_small_shown_;
    if (message_due && clock_.NowHundredths() >= too_small_message_at_) Draw();
    if (decoder_.HasKey()) return decoder_.TakeKey();
    const std::int64_t now = clock_.NowHundredths();
    std::int64_t wait = -1;
    if (timeout_hundredths >= 0) {
      wait = start + timeout_hundredths - now;
      if (wait <= 0) return key::kNone;
    }
    auto at_most = [&wait](std::int64_t limit) {
      limit = std::max<std::int64_t>(limit, 0);
      if (wait < 0 || limit < wait) wait = limit;
    };
    if (decoder_.HasPending()) at_most(esc_deadline_ - now);
    if (message_due) at_most(too_small_message_at_ - now);
    const bool blinking = have_frame_ && !too_small_ && renderer_.emulates_blink() &&
                          Renderer::HasBlinkingCells(grid_);
    if (blinking) {
      if (now >= next_blink_) {
        blink_hidden_ = !blink_hidden_;
        next_blink_ = now + kBlinkHalfPeriodHundredths;
        Draw();
      }
      at_most(next_blink_ - now);
    }
    ReadInput(wait);
  }
}

key::Code PosixTerminal::PeekKey() {
  ThrowIfClosed();
  if (!decoder_.HasKey()) ReadInput(0);
  ThrowIfClosed();
  AfterInput();
  return decoder_.PeekKey();
}

void PosixTerminal::Bell() { WriteAll("\a"); }

bool PosixTerminal::TakeBreak() {
  if (!restored_) {
    // A Ctrl-C typed while the program is busy is still seen at its next check.
    ReadInput(0);
    AfterInput();
  }
  bool pressed = break_;
  break_ = false;
  return pressed;
}

void PosixTerminal::Present(const CellGrid& grid, const CursorState& cursor) {
  grid_ = grid;
  cursor_ = cursor;
  have_frame_ = true;
  Draw();
}

void PosixTerminal::Draw() {
  if (restored_ || !have_frame_) return;
  if (too_small_) {
    if (clock_.NowHundredths() >= too_small_message_at_) ShowTooSmall();
    return;
  }
  too_small_shown_ = false;
  // Blinking cells start visible whenever the screen changes.
  WriteAll(renderer_.Render(grid_, cursor_, blink_hidden_));
}

void PosixTerminal::ShowTooSmall() {
  // The sizes are written with kKeepTogether between their numbers.
  const std::string size = std::to_string(columns_) + "\u00a0x\u00a0" + std::to_string(lines_);
  const std::string russian =
      "VESKA нужно окно терминала не меньше 80\u00a0x\u00a025 знаков, а это окно " + size +
      ". Увеличьте окно или уменьшите шрифт; окно нужного размера открывает, например, "
      "xterm\u00a0-geometry\u00a080x25. Экран появится, как только окно станет достаточно "
      "большим.";
  const std::string english =
      "VESKA needs a terminal window of at least 80\u00a0x\u00a025 characters; this one is " +
      size +
      ". Enlarge the window or make the font smaller; a window of the right size opens "
      "with, for example, xterm\u00a0-geometry\u00a080x25. The screen appears as soon as "
      "the window is large enough.";
  WriteAll("\x1b[0m\x1b[2J\x1b[H\x1b[?25l" + Wrapped(russian, columns_) + "\r\n\r\n" +
           Wrapped(english, columns_));
  too_small_shown_ = true;
  renderer_.Invalidate();
}

}  // namespace veska
