#include "platform/posix_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/support/fake_clock.h"

namespace veska {
namespace {

// A pseudo-terminal: the program's side (`device`) is what PosixTerminal drives, the
// other side (`controller`) plays the terminal emulator: it sets the window size, types
// answers and reads what the program wrote.
class Pty {
 public:
  Pty() {
    controller_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (controller_ < 0 || grantpt(controller_) != 0 || unlockpt(controller_) != 0) return;
    device_ = open(ptsname(controller_), O_RDWR | O_NOCTTY);
    if (device_ < 0) return;
    termios raw{};
    tcgetattr(device_, &raw);
    cfmakeraw(&raw);
    tcsetattr(device_, TCSANOW, &raw);
    fcntl(controller_, F_SETFL, fcntl(controller_, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    if (device_ >= 0) close(device_);
    if (controller_ >= 0) close(controller_);
  }
  bool ok() const { return controller_ >= 0 && device_ >= 0; }
  int device() const { return device_; }

  void Resize(int columns, int lines) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(lines);
    ioctl(controller_, TIOCSWINSZ, &size);
  }
  void Type(std::string_view bytes) {
    [[maybe_unused]] ssize_t n = write(controller_, bytes.data(), bytes.size());
  }
  // Everything the program wrote since the last call. The pty passes bytes on
  // asynchronously; a marker written behind them tells when all have arrived.
  std::string Output() {
    static constexpr std::string_view kMarker = "\x01end-of-output\x01";
    [[maybe_unused]] ssize_t n = write(device_, kMarker.data(), kMarker.size());
    std::string out = OutputUntil(kMarker);
    std::size_t at = out.find(kMarker);
    return at == std::string::npos ? out : out.substr(0, at);
  }
  // What the program writes until `text` has come (or nothing more came for ten seconds).
  std::string OutputUntil(std::string_view text) {
    std::string out;
    char buffer[4096];
    while (out.find(text) == std::string::npos) {
      pollfd ready{controller_, POLLIN, 0};
      if (poll(&ready, 1, 10000) <= 0) break;
      ssize_t got = read(controller_, buffer, sizeof buffer);
      if (got > 0) out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
  }

 private:
  int controller_ = -1;
  int device_ = -1;
};

constexpr std::string_view kResizeRequest = "\x1b[8;25;80t";
constexpr std::string_view kEnglish = "VESKA needs a terminal window of at least 80 x 25";
constexpr std::string_view kRussian = "VESKA нужно окно терминала не меньше 80 x 25";

bool Has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

CellGrid GridWithMark() {
  CellGrid grid{};
  grid.at(1, 1) = Cell{'#', 0x1e};
  return grid;
}

PosixTerminal::Options OptionsFor(const Pty& pty) {
  PosixTerminal::Options options;
  options.input_fd = pty.device();
  options.output_fd = pty.device();
  return options;
}

// Starting in a window below 80 x 25: the terminal is asked to grow; the message (in
// both languages) comes only after the wait and only if the window stayed small; the
// screen is drawn as soon as the window is large enough.
TEST(PosixTerminal, SmallWindowAsksToGrowThenExplainsThenDraws) {
  struct Case {
    const char* what;
    int columns, lines;
    bool grows_within_wait;
    bool asks;
  } cases[] = {
      {"80 x 24, the terminal ignores the request", 80, 24, false, true},
      {"80 x 24, the terminal honours it", 80, 24, true, true},
      {"79 x 30", 79, 30, false, true},
      {"80 x 25 needs nothing", 80, 25, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pty pty;
    ASSERT_TRUE(pty.ok());
    pty.Resize(c.columns, c.lines);
    pty.Type("\x1b[?62c");  // the device attributes answer ends the keyboard query
    testing::FakeClock clock;
    PosixTerminal terminal(clock, OptionsFor(pty));
    std::string out = pty.Output();
    EXPECT_EQ(Has(out, kResizeRequest), c.asks);

    terminal.Present(GridWithMark(), CursorState{});
    if (c.grows_within_wait) {
      clock.Advance(PosixTerminal::kResizeWaitHundredths / 2);
      pty.Resize(80, 25);
      std::raise(SIGWINCH);
    }
    clock.Advance(PosixTerminal::kResizeWaitHundredths);
    EXPECT_EQ(terminal.ReadKey(0), key::kNone);
    out += pty.Output();
    const bool stays_small = c.asks && !c.grows_within_wait;
    EXPECT_EQ(Has(out, kEnglish), stays_small) << out;
    EXPECT_EQ(Has(out, kRussian), stays_small) << out;
    EXPECT_EQ(Has(out, "#"), !stays_small) << out;
    if (!stays_small) continue;
    EXPECT_TRUE(Has(out, std::to_string(c.columns) + " x " + std::to_string(c.lines)));

    pty.Resize(80, 25);
    std::raise(SIGWINCH);
    EXPECT_EQ(terminal.ReadKey(0), key::kNone);
    EXPECT_TRUE(Has(pty.Output(), "#"));
  }
}

// In a very narrow window the explanation still fits: no line is wider than the window
// (the terminal would write its overflow over the last column), no word is lost.
TEST(PosixTerminal, SmallWindowMessageFitsANarrowWindow) {
  for (int columns : {20, 8}) {
    SCOPED_TRACE(columns);
    Pty pty;
    ASSERT_TRUE(pty.ok());
    pty.Resize(columns, 60);
    pty.Type("\x1b[?62c");
    testing::FakeClock clock;
    PosixTerminal terminal(clock, OptionsFor(pty));
    terminal.Present(GridWithMark(), CursorState{});
    clock.Advance(PosixTerminal::kResizeWaitHundredths);
    EXPECT_EQ(terminal.ReadKey(0), key::kNone);
    std::string out = pty.Output();
    out = out.substr(out.rfind("\x1b[?25l") + 6);  // the message after its escapes
    std::string joined;
    for (std::size_t from = 0; from <= out.size();) {
      const std::size_t end = std::min(out.find("\r\n", from), out.size());
      const std::string line = out.substr(from, end - from);
      const auto width = std::count_if(line.begin(), line.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      });
      EXPECT_LE(width, columns) << line;
      for (char c : line) {
        if (c != ' ') joined += c;  // the words, wherever the lines broke them
      }
      from = end + 2;
    }
    EXPECT_TRUE(Has(joined, "xterm-geometry80x25.")) << joined;
    EXPECT_TRUE(Has(joined, "80x25characters;thisoneis" + std::to_string(columns) + "x60."))
        << joined;
  }
}

// A terminal that answers the kitty query gets every key reported as an escape code with
// its text, and gets its own flags back at the end; others get no kitty sequence.
TEST(PosixTerminal, KittyFlagsArePushedAndPoppedOnlyWhereAnswered) {
  for (bool kitty : {true, false}) {
    SCOPED_TRACE(kitty ? "kitty" : "no kitty protocol");
    Pty pty;
    ASSERT_TRUE(pty.ok());
    pty.Resize(80, 25);
    pty.Type(kitty ? "\x1b[?0u\x1b[?62c" : "\x1b[?62c");
    testing::FakeClock clock;
    std::string out;
    {
      PosixTerminal terminal(clock, OptionsFor(pty));
      EXPECT_EQ(terminal.kitty_keyboard(), kitty);
      out = pty.Output();
      EXPECT_EQ(Has(out, "\x1b[>29u"), kitty);
      pty.Type("\x1b[57411;;42u*");  // keypad * and the main key's *
      EXPECT_EQ(terminal.ReadKey(-1), key::kPadAsterisk);
      EXPECT_EQ(terminal.ReadKey(-1), '*');
    }
    out = pty.Output();
    EXPECT_EQ(Has(out, "\x1b[<u"), kitty);
    EXPECT_TRUE(Has(out, "\x1b[?1049l"));
  }
}

// A stop from outside (SIGTSTP) gives the shell its terminal back, kitty flags popped,
// and SIGCONT takes it again. Runs the terminal in a child process that the test stops.
TEST(PosixTerminal, StopFromOutsideGivesTheTerminalBackUntilContinued) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  pty.Resize(80, 25);
  termios cooked{};
  tcgetattr(pty.device(), &cooked);
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  tcsetattr(pty.device(), TCSANOW, &cooked);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A group of its own whose parent (the test) is in the same session: the kernel
    // discards a stop signal sent to an orphaned group, as the test's group may be when
    // the test runs without job control.
    setpgid(0, 0);
    testing::FakeClock clock;
    try {
      PosixTerminal terminal(clock, OptionsFor(pty));
      for (;;) terminal.ReadKey(-1);
    } catch (...) {
    }
    _exit(0);
  }
  setpgid(child, child);
  pty.OutputUntil("\x1b[?u\x1b[c");  // raw mode is on, the keyboard query is out
  pty.Type("\x1b[?0u\x1b[?62c");
  EXPECT_TRUE(Has(pty.OutputUntil("\x1b[>29u"), "\x1b[>29u"));

  kill(child, SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  EXPECT_TRUE(WIFSTOPPED(status));
  std::string out = pty.Output();
  EXPECT_TRUE(Has(out, "\x1b[<u")) << out;
  EXPECT_TRUE(Has(out, "\x1b[?1049l")) << out;
  termios modes{};
  tcgetattr(pty.device(), &modes);
  EXPECT_TRUE(modes.c_lflag & ICANON) << "the shell's modes are back while stopped";

  kill(child, SIGCONT);
  out = pty.OutputUntil("\x1b[>29u");
  EXPECT_TRUE(Has(out, "\x1b[?1049h\x1b=")) << out;
  EXPECT_TRUE(Has(out, "\x1b[>29u")) << out;

  kill(child, SIGTERM);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace veska
