/*
 * Draws red boxes over the current screen for a device or disk error that needs a choice and for
 * the report of a program halt. Ask and ShowProgramHalt both size the box from its lines, save the
 * cells beneath in a SavedArea, draw, and read keys directly from the terminal. When they return,
 * SavedArea's destructor writes the old cells back into the grid, without a Present of its own.
 */
#include "screen/critical_error_box.h"

#include <algorithm>

namespace veska {
namespace {

constexpr std::uint8_t kBoxColour = 0x4f;  // white on red

// Saves a screen area on construction and writes it back on destruction.
class SavedArea {
 public:
  // Construct it before drawing and before HideCursor, or the box and the hidden cursor are what
  // gets saved.
  SavedArea(Screen& screen, int line, int column, int lines, int columns)
      : screen_(screen),
        line_(line),
        column_(column),
        lines_(lines),
        columns_(columns),
        cursor_(screen.cursor()) {
    for (int l = 0; l < lines; ++l) {
      for (int c = 0; c < columns; ++c) cells_.push_back(screen.grid().at(line + l, column + c));
    }
  }
  ~SavedArea() {
    // Must walk the cells in the constructor's order, row by row, because cells_ holds no
    // positions.
    std::size_t k = 0;
    for (int l = 0; l < lines_; ++l) {
      for (int c = 0; c < columns_; ++c) screen_.grid().at(line_ + l, column_ + c) = cells_[k++];
    }
    // A cursor that was hidden before stays hidden, as the boxes leave it.
    if (cursor_.visible) screen_.SetCursor(cursor_.line, cursor_.column);
  }
  // A copy would write the same old cells back a second time, over anything drawn in between.
  SavedArea(const SavedArea&) = delete;
  SavedArea& operator=(const SavedArea&) = delete;

 private:
  Screen& screen_;
  int line_, column_, lines_, columns_;
  CursorState cursor_;
  std::vector<Cell> cells_;
};

// A single-line frame filled with spaces, with `title` centred in its top line.
void DrawBox(Screen& screen, int line, int column, int lines, int columns,
             std::string_view title = {}) {
  for (int l = line; l < line + lines; ++l) {
    for (int c = column; c < column + columns; ++c) {
      bool top = l == line, bottom = l == line + lines - 1;
      bool left = c == column, right = c == column + columns - 1;
      // Later tests overwrite earlier ones: a corner is first ─, then │, then its own glyph, so
      // the corner tests must stay last.
      std::uint8_t ch = ' ';
      if (top || bottom) ch = 0xC4;    // ─
      if (left || right) ch = 0xB3;    // │
      if (top && left) ch = 0xDA;      // ┌
      if (top && right) ch = 0xBF;     // ┐
      if (bottom && left) ch = 0xC0;   // └
      if (bottom && right) ch = 0xD9;  // ┘
      screen.Put(l, c, ch, kBoxColour);
    }
  }
  if (!title.empty()) {
    std::string framed = " ";
    framed.append(title).append(" ");
    // The title is not cut, so it must fit the box. "Program Halt" with its blanks is 14
    // characters; in 74 columns it starts 30 to the right of the corner.
    int start = column + (columns - static_cast<int>(framed.size())) / 2;
    for (std::size_t k = 0; k < framed.size(); ++k) {
      screen.Put(line, start + static_cast<int>(k), static_cast<std::uint8_t>(framed[k]),
                 kBoxColour);
    }
  }
}

// Cuts the text at `width` but does not pad it; the blanks after a short text come from DrawBox.
void WriteLine(Screen& screen, int line, int column, std::string_view text, int width) {
  for (int k = 0; k < width && static_cast<std::size_t>(k) < text.size(); ++k) {
    screen.Put(line, column + k, static_cast<std::uint8_t>(text[static_cast<std::size_t>(k)]),
               kBoxColour);
  }
}

std::string Describe(const CriticalError& error) {
  switch (error.kind) {
    case CriticalKind::kWriteProtected:
      return "Write to write protected disk";
    case CriticalKind::kNotReady:
      return error.is_standard_printer ? "Printer off-line" : "Device not ready";
    case CriticalKind::kDataError:
      return "CRC data error";
    case CriticalKind::kSectorNotFound:
      return "Sector not found";
    case CriticalKind::kOutOfPaper:
      return "Printer out of paper";
    case CriticalKind::kGeneralFailure:
      return error.is_standard_printer ? "Printer off-line" : "General failure";
  }
  // Reached by a value that matches none of the cases.
  return "General failure";
}

}  // namespace

std::vector<std::string> CriticalErrorBox::Lines(const CriticalError& error) {
  std::vector<std::string> lines;
  if (error.is_device) {
    lines.push_back("Error on " + error.device_name);
  } else {
    lines.push_back(std::string("Error on disk ") + error.drive + ": during " +
                    (error.writing ? "write" : "read"));
  }
  lines.push_back(Describe(error));
  lines.push_back("Action:");
  lines.push_back("(R)etry  - After correcting error");
  lines.push_back("(A)bort  - End this program!");
  if (error.is_device) {
    lines.push_back("(F)ail   - Return error to program");
    lines.push_back("(I)gnore - Error is not important");
  }
  return lines;
}

CriticalChoice CriticalErrorBox::Ask(const CriticalError& error) {
  const std::vector<std::string> lines = Lines(error);
  // Of the 40 columns 36 hold text, so a device name is cut after 27 characters, following "Error
  // on ".
  const int width = 40, height = static_cast<int>(lines.size()) + 2;
  const int top = (kScreenLines - height) / 2 + 1, left = (kScreenColumns - width) / 2 + 1;
  SavedArea saved(screen_, top, left, height, width);
  DrawBox(screen_, top, left, height, width);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    WriteLine(screen_, top + 1 + static_cast<int>(k), left + 2, lines[k], width - 4);
  }
  screen_.HideCursor();
  for (;;) {
    screen_.Present();
    key::Code code = screen_.terminal().ReadKey(-1);
    switch (code) {
      case 'R':
      case 'r':
        return CriticalChoice::kRetry;
      case 'A':
      case 'a':
        return CriticalChoice::kAbort;
      case 'F':
      case 'f':
        // For a disk error this key is ignored without the beep that unknown keys get.
        if (error.is_device) return CriticalChoice::kFail;
        break;  // not offered for a disk: nothing happens
      case 'I':
      case 'i':
        if (error.is_device) return CriticalChoice::kIgnore;
        break;
      case key::kNone:
        break;
      default:
        screen_.Beep();
        break;
    }
  }
}

void ShowProgramHalt(Screen& screen, std::string_view report) {
  constexpr std::size_t kLineWidth = 70;
  std::vector<std::string> lines;
  std::size_t start = 0;
  // `start` may equal the size: after a final line break the rest is empty, and the test below
  // ends the loop without adding a blank line. "a\nb\n" gives two lines, an empty report none.
  while (start <= report.size()) {
    std::size_t end = report.find('\n', start);
    std::string_view line =
        report.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (end == std::string_view::npos && line.empty()) break;
    // The body runs at least once, so a blank line inside the report is kept. A line of 150
    // characters becomes pieces of 70, 70 and 10; one of exactly 70 stays whole.
    do {
      lines.emplace_back(line.substr(0, kLineWidth));
      line.remove_prefix(std::min(line.size(), kLineWidth));
    } while (!line.empty());
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Two screen lines go to the frame. A longer report loses its end, not its beginning.
  const int max_lines = kScreenLines - 2;
  if (static_cast<int>(lines.size()) > max_lines) lines.resize(static_cast<std::size_t>(max_lines));
  // The 4 extra columns are the two frame sides and a blank next to each.
  const int width = static_cast<int>(kLineWidth) + 4;
  const int height = static_cast<int>(lines.size()) + 2;
  const int top = (kScreenLines - height) / 2 + 1, left = (kScreenColumns - width) / 2 + 1;
  SavedArea saved(screen, top, left, height, width);
  DrawBox(screen, top, left, height, width, "Program Halt");
  for (std::size_t k = 0; k < lines.size(); ++k) {
    WriteLine(screen, top + 1 + static_cast<int>(k), left + 2, lines[k],
              static_cast<int>(kLineWidth));
  }
  screen.HideCursor();
  screen.Present();
  // The first real key ends the wait, whichever it is; kNone just reads again.
  while (screen.terminal().ReadKey(-1) == key::kNone) {
  }
}

}  // namespace veska
