/*
 * Verifies that the bytes sent by the renderer make a terminal show a given CellGrid, and that it
 * sends no more than needed. Two methods are used: some tests feed the output to Screen, a small
 * emulator, and let ExpectShows compare every cell, while others compare the exact string. A
 * Renderer remembers what it sent, so later output is a difference from the frame before it.
 * Frames must therefore be applied to one Screen in the order they were rendered, and Invalidate
 * is needed when the screen changed behind the renderer's back.
 */
#include "platform/renderer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/cp866.h"

namespace veska {
namespace {

// A small terminal emulator that understands exactly the sequences a renderer may send,
// and fails on anything else or on a write outside the 80 x 25 corner.
class Screen {
 public:
  struct Cell {
    // The default colours 39 and 49 are outside the sixteen-colour range that ExpectShows expects,
    // so a cell that was never drawn can't pass as correct.
    char32_t ch = U'?';
    int fg = 39, bg = 49;
    bool blink = false;
  };

  // Position, colours and cursor state carry over between calls, as in a real terminal. Sequences
  // and characters must be whole within one call, since no partial input is kept.
  void Apply(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      auto c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1b) {
        i = Escape(bytes, i);
      } else if (c == '\r') {
        column_ = 1, ++i;
      } else if (c == '\n') {
        // Line feed moves down and keeps the column, as on a terminal without output translation.
        // That is why the renderer sends a carriage return too when it wants column 1.
        ++line_, ++i;
      } else if (c < 0x20) {
        ADD_FAILURE() << "control byte " << int(c);
        ++i;
      } else {
        char32_t cp = c;
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // Decodes UTF-8: the lead byte gives the count of following bytes, and the mask strips its
        // length bits. For E2 96 BA, extra is 2, the mask 0x0F leaves 2, and two shifts by six
        // bits build 0x25BA, the ► sign.
        if (extra) cp = c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (bytes[i + k] & 0x3F);
        i += 1 + extra;
        if (line_ < 1 || line_ > kScreenLines || column_ < 1 || column_ > kScreenColumns) {
          ADD_FAILURE() << "write outside the screen at " << line_ << "," << column_;
        } else {
          cells_[(line_ - 1) * kScreenColumns + column_ - 1] = {cp, fg_, bg_, blink_};
        }
        // The column may reach 81 after the last cell and doesn't wrap. Output that relied on
        // automatic wrapping would fail the bounds check at its next character.
        ++column_;
      }
    }
  }

  const Cell& at(int line, int column) const {
    return cells_[(line - 1) * kScreenColumns + column - 1];
  }
  int line() const { return line_; }
  int column() const { return column_; }
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_shape() const { return cursor_shape_; }
  int sgr_count() const { return sgr_count_; }
  // Simulates foreign output by spoiling the cells but not the pen or cursor. A cell the next full
  // redraw leaves out then shows up as a mismatch.
  void Scribble() {
    for (Cell& cell : cells_) cell = Cell{U'#', 31, 42, true};
  }

 private:
  // Returns the index just past the sequence, where Apply continues. For an escape that doesn't
  // start with a bracket it skips one byte, so the rest is read as text.
  std::size_t Escape(const std::string& bytes, std::size_t i) {
    if (bytes.compare(i, 2, "\x1b[") != 0) {
      ADD_FAILURE() << "unexpected escape";
      return i + 1;
    }
    std::size_t j = i + 2;
    bool is_private = j < bytes.size() && bytes[j] == '?';
    if (is_private) ++j;
    // The value -1 marks an omitted parameter, so that each command can apply its own default:
    // ESC[H means 1,1 while ESC[m means 0.
    std::vector<int> params(1, -1);
    for (; j < bytes.size(); ++j) {
      char c = bytes[j];
      if (c >= '0' && c <= '9') {
        // Builds the number digit by digit: for 93, -1 becomes 9, then 9 * 10 + 3.
        params.back() = (params.back() < 0 ? 0 : params.back() * 10) + (c - '0');
      } else if (c == ';') {
        params.push_back(-1);
      } else {
        break;
      }
    }
    // At the end of the string this reads the terminating zero, so a sequence cut short ends in
    // the failure branch below instead of passing unnoticed.
    std::string final_bytes(1, bytes[j]);
    // The cursor-shape command has a space before its final q, so both bytes are needed to
    // recognise it.
    if (bytes[j] == ' ') final_bytes += bytes[++j];
    auto p = [&](std::size_t k, int fallback) {
      return k < params.size() && params[k] >= 0 ? params[k] : fallback;
    };
    if (is_private && (final_bytes == "h" || final_bytes == "l") && p(0, 0) == 25) {
      cursor_visible_ = final_bytes == "h";
    } else if (final_bytes == "H") {
      line_ = p(0, 1), column_ = p(1, 1);
    } else if (final_bytes == "A") {
      line_ -= p(0, 1);
    } else if (final_bytes == "B") {
      line_ += p(0, 1);
    } else if (final_bytes == "C") {
      column_ += p(0, 1);
    } else if (final_bytes == "D") {
      column_ -= p(0, 1);
    } else if (final_bytes == "J" && p(0, 0) == 2) {
      // Clearing paints with the current colours and leaves the cursor where it is. A renderer
      // that clears without resetting its colours first would leave the wrong background behind.
      for (Cell& cell : cells_) cell = Cell{U' ', fg_, bg_, blink_};
    } else if (final_bytes == " q") {
      cursor_shape_ = p(0, 0);
    } else if (final_bytes == "m") {
      ++sgr_count_;
      for (std::size_t k = 0; k < params.size(); ++k) {
        // An empty parameter counts as 0, a reset. Parameters apply from left to right, so a
        // colour after a 0 in the same sequence survives.
        int v = p(k, 0);
        if (v == 0)
          fg_ = 39, bg_ = 49, blink_ = false;
        else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97))
          fg_ = v;
        else if (v >= 40 && v <= 47)
          bg_ = v;
        else if (v == 5 || v == 25)
          blink_ = v == 5;
        else
          ADD_FAILURE() << "SGR " << v;
      }
    } else {
      ADD_FAILURE() << "unexpected CSI final " << final_bytes;
    }
    return j + 1;
  }

  std::vector<Cell> cells_ = std::vector<Cell>(kScreenLines * kScreenColumns);
  int line_ = 1, column_ = 1;
  int fg_ = 39, bg_ = 49;
  bool blink_ = false;
  bool cursor_visible_ = true;
  int cursor_shape_ = 0;
  int sgr_count_ = 0;
};

// The SGR colour numbers of the PC colours, written out independently of the renderer.
constexpr int kFgSgr[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};

// Checks every cell of the emulated screen against the grid.
void ExpectShows(const Screen& screen, const CellGrid& grid, bool emulate_blink,
                 bool blink_hidden) {
  // The comparison covers the whole grid, but just the first five wrong cells are reported, to
  // keep a badly broken frame readable.
  int wrong = 0;
  for (int line = 1; line <= kScreenLines; ++line) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& want = grid.at(line, column);
      const Screen::Cell& got = screen.at(line, column);
      int fg = kFgSgr[want.attr & 0x0F];
      // The attribute holds the foreground in bits 0-3, the background in bits 4-6 and blink in
      // bit 7. For 0xCE that gives foreground 93, background 40 + 31 - 30 = 41, and blink on.
      int bg = 40 + kFgSgr[(want.attr >> 4) & 7] - 30;
      bool blink = (want.attr & 0x80) != 0;
      if (emulate_blink && blink) {
        // Hidden text is drawn in its own background colour: background 41 needs foreground 31.
        // With emulation on, the terminal's blink must stay off in both phases.
        if (blink_hidden) fg = bg - 10;
        blink = false;
      }
      if (got.ch != Cp866ToUnicode(want.ch) || got.fg != fg || got.bg != bg || got.blink != blink) {
        if (++wrong <= 5) {
          ADD_FAILURE() << "cell " << line << "," << column << ": shows U+" << std::hex
                        << int(got.ch) << std::dec << " fg " << got.fg << " bg " << got.bg
                        << " blink " << got.blink << ", wants byte " << int(want.ch) << " attr "
                        << int(want.attr);
        }
      }
    }
  }
}

CellGrid TypicalScreen() {
  CellGrid grid;
  for (Cell& cell : grid.cells) cell = {' ', 0x1F};  // white on blue
  for (int column = 1; column <= 80; ++column) {
    grid.at(1, column) = {0xCD, 0x1E};  // ═ in yellow
    grid.at(25, column) = {' ', 0x30};
  }
  const std::string title = Cp("◄ АФФЕКТИВНЫЙ VESKA ►");
  for (std::size_t k = 0; k < title.size(); ++k) {
    grid.at(1, 30 + static_cast<int>(k)) = {static_cast<std::uint8_t>(title[k]), 0x1E};
  }
  for (int line = 3; line <= 15; ++line) {
    for (int column = 3; column <= 78; ++column) {
      // Neighbouring letters differ, so text drawn one column off is noticed. Cell 7,11 holds 'a'
      // + 18, the 's' that the diff test expects.
      grid.at(line, column) = {static_cast<std::uint8_t>('a' + (line + column) % 26), 0x17};
    }
  }
  return grid;
}

TEST(Renderer, FirstFrameDrawsTheWholeScreenWithOneSgrPerColourRun) {
  Renderer renderer;
  CellGrid grid = TypicalScreen();
  grid.at(20, 5) = {0x00, 0x4F};  // 0x00 shows as a space
  grid.at(20, 6) = {0x10, 0xCE};  // ► blinking yellow on red
  Screen screen;
  screen.Scribble();
  std::string bytes = renderer.Render(grid, CursorState{});
  screen.Apply(bytes);
  ExpectShows(screen, grid, false, false);
  EXPECT_FALSE(screen.cursor_visible());

  // Counts the colour changes in reading order across line ends, since the pen keeps its colours
  // from one line to the next.
  int runs = 1;  // the SGR 0 before clearing
  for (std::size_t k = 1; k < grid.cells.size(); ++k) {
    runs += grid.cells[k].attr != grid.cells[k - 1].attr;
  }
  EXPECT_EQ(screen.sgr_count(), runs + 1);                             // + the first cell's colours
  // The cell before it is 0x4F, already on red, so the sequence carries the new foreground and
  // blink but no background.
  EXPECT_NE(bytes.find("\x1b[93;5m\xe2\x96\xba"), std::string::npos);  // ► at 20,6
}

TEST(Renderer, UnchangedFrameSendsNothing) {
  Renderer renderer;
  CellGrid grid = TypicalScreen();
  CursorState cursor{true, 5, 10, false};
  renderer.Render(grid, cursor);
  EXPECT_EQ(renderer.Render(grid, cursor), "");
}

TEST(Renderer, DiffFramesSendOnlyTheChangedCells) {
  // The expected strings follow from where the pen stands. After X at 7,10 it is at column 11: one
  // unchanged letter is resent to reach 12, ESC[29C reaches 40, and a bare line feed lands on
  // 8,11.
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> cells;  // line, column changed to 'X' in 0x1F
    std::string expected;
  } cases[] = {
      {"one cell", {{7, 10}}, "\x1b[7;10HX"},
      {"a gap of one unchanged cell is sent again", {{7, 10}, {7, 12}}, "\x1b[7;10HXsX"},
      {"a wide gap is skipped", {{7, 10}, {7, 40}}, "\x1b[7;10HX\x1b[29CX"},
      {"next line, same column", {{7, 10}, {8, 11}}, "\x1b[7;10HX\nX"},
      {"line start", {{7, 10}, {8, 1}}, "\x1b[7;10HX\r\nX"},
      {"home", {{1, 1}}, "\x1b[HX"},
  };
  for (const Case& c : cases) {
    Renderer renderer;
    CellGrid grid = TypicalScreen();
    // Lines 7, 8 and the last line (where the pen stays) in white on blue.
    for (int line : {7, 8, 25}) {
      for (int column = 1; column <= 80; ++column) grid.at(line, column).attr = 0x1F;
    }
    // The title line is yellow, so without this the "home" case would need a colour sequence
    // before its X.
    grid.at(1, 1).attr = 0x1F;
    renderer.Render(grid, CursorState{});
    for (auto [line, column] : c.cells) grid.at(line, column) = {'X', 0x1F};
    EXPECT_EQ(renderer.Render(grid, CursorState{}), c.expected) << c.what;
  }
}

TEST(Renderer, SgrChangesOnlyTheParametersThatDiffer) {
  Renderer renderer;
  CellGrid grid;  // light grey on black everywhere
  renderer.Render(grid, CursorState{});
  grid.at(3, 1) = {'a', 0x0E};  // foreground only
  grid.at(3, 2) = {'b', 0x1E};  // background only
  grid.at(3, 3) = {'c', 0x9E};  // blink only
  grid.at(3, 4) = {'d', 0x1E};  // blink off
  // The first frame leaves the pen at 37 on 40. Each following cell then changes one property, so
  // each sequence has a single parameter.
  EXPECT_EQ(renderer.Render(grid, CursorState{}), "\x1b[3H\x1b[93ma\x1b[44mb\x1b[5mc\x1b[25md");
}

TEST(Renderer, CursorPlacementShapeAndVisibility) {
  Renderer renderer;
  CellGrid grid = TypicalScreen();
  Screen screen;
  screen.Apply(renderer.Render(grid, CursorState{true, 12, 40, true}));
  EXPECT_TRUE(screen.cursor_visible());
  EXPECT_EQ(screen.line(), 12);
  EXPECT_EQ(screen.column(), 40);
  EXPECT_EQ(screen.cursor_shape(), 1);  // block for insert mode
  // The grid is unchanged here, so a frame must still go out when the cursor alone moves or
  // changes shape.
  screen.Apply(renderer.Render(grid, CursorState{true, 12, 41, false}));
  EXPECT_EQ(screen.column(), 41);
  EXPECT_EQ(screen.cursor_shape(), 3);  // underline for overwrite mode
  screen.Apply(renderer.Render(grid, CursorState{false, 12, 41, false}));
  EXPECT_FALSE(screen.cursor_visible());
}

TEST(Renderer, EmulatedBlinkHidesTheForegroundInTheHiddenPhaseOnly) {
  Renderer renderer(Renderer::Options{true});
  CellGrid grid = TypicalScreen();
  grid.at(10, 10) = {'!', 0xCE};
  grid.at(10, 11) = {'!', 0xCE};
  Screen screen;
  std::string visible = renderer.Render(grid, CursorState{}, false);
  screen.Apply(visible);
  ExpectShows(screen, grid, true, false);
  std::string hidden = renderer.Render(grid, CursorState{}, true);
  screen.Apply(hidden);
  ExpectShows(screen, grid, true, true);
  // Nothing but the phase changed, so just the two blinking cells are sent. Both colours appear
  // because the pen still holds 30 on 46 from the bottom line.
  EXPECT_EQ(hidden, "\x1b[10;10H\x1b[31;41m!!");  // red on red
  EXPECT_TRUE(Renderer::HasBlinkingCells(grid));
  EXPECT_FALSE(Renderer::HasBlinkingCells(TypicalScreen()));
}

// Any sequence of frames, including full redraws over a scribbled screen, leaves the
// terminal showing exactly the grid.
TEST(Renderer, RandomFramesAlwaysReproduceTheGrid) {
  for (bool emulate : {false, true}) {
    // Fixed seeds repeat the same frames on every run, so a failing frame number can be
    // reproduced.
    std::mt19937 random(emulate ? 7 : 3);
    Renderer renderer(Renderer::Options{emulate});
    Screen screen;
    CellGrid grid = TypicalScreen();
    for (int frame = 0; frame < 300; ++frame) {
      int changes = static_cast<int>(random() % 40);
      for (int k = 0; k < changes; ++k) {
        int line = 1 + static_cast<int>(random() % 25);
        int column = 1 + static_cast<int>(random() % 80);
        int width = 1 + static_cast<int>(random() % 12);
        // About three in four changes keep white on blue, which mixes long runs of one colour with
        // sudden switches, including blinking ones.
        std::uint8_t attr = random() % 4 == 0 ? static_cast<std::uint8_t>(random()) : 0x1F;
        std::uint8_t ch = static_cast<std::uint8_t>(random());
        for (int c = column; c < column + width && c <= 80; ++c) grid.at(line, c) = {ch, attr};
      }
      if (frame % 50 == 49) {
        // The renderer can't see that the screen was spoiled. Without this call it would send
        // differences against its remembered frame and leave the scribbles standing.
        renderer.Invalidate();
        screen.Scribble();
      }
      // The phase also varies with emulation off, where it must make no difference to the output.
      bool hidden = frame % 3 == 0;
      CursorState cursor{random() % 2 == 0, 1 + static_cast<int>(random() % 25),
                         1 + static_cast<int>(random() % 80), random() % 2 == 0};
      screen.Apply(renderer.Render(grid, cursor, hidden));
      ExpectShows(screen, grid, emulate, hidden);
      // The position is checked for a visible cursor alone; a hidden one may rest wherever drawing
      // ended.
      if (cursor.visible) {
        ASSERT_EQ(screen.line(), cursor.line) << frame;
        ASSERT_EQ(screen.column(), cursor.column) << frame;
      }
      // Stops at the first bad frame, since later differences build on it and would repeat the
      // same errors.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace veska
