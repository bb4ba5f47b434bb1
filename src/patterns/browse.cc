/*
 * Runs a scrolling list over a keyed data file: Run opens the screen, loads a page and loops on
 * field input until the user leaves. The screen calls back into EditListBar, which moves the bar
 * within the page by itself and hands the remaining keys to Run and HandleKey for paging, locating
 * or calling the form. Page methods position the file, fill table_ through FillForward or
 * FillBackward, and draw from those copies instead of the file. The file's record buffer is shared
 * by positioning, searching and the form, so a position must be set again from a table entry
 * before reading on. ACTION carries the request to the form and its outcome back, with 0 meaning
 * done.
 */
#include "patterns/browse.h"

#include <algorithm>

#include "platform/cp866.h"
#include "screen/fields.h"

namespace veska {

namespace {

constexpr int kBarField = 3;
// The locator waits this long after a key for the next one of a burst.
constexpr std::int64_t kTypingPause = 50;

// Space counts as typed text and 255 does not. The upper limit keeps the code within one byte,
// which Locate relies on when it casts the key to char.
bool IsLocatorCharacter(key::Code key) { return key >= 32 && key <= 254; }

// Characters other than digits are skipped, so " 0042" gives 42 and text without digits gives 0.
// The limit stops the growth after nine significant digits, at 999999999, which still fits a
// 32-bit long.
long DigitsOf(std::span<const std::uint8_t> text) {
  long value = 0;
  for (std::uint8_t c : text) {
    if (c >= '0' && c <= '9' && value < 100000000L) value = value * 10 + (c - '0');
  }
  return value;
}

// One offset serves both sides, so both spans must have the record buffer's layout and reach at
// least to the end of the field.
void CopyField(std::span<std::uint8_t> to, std::span<const std::uint8_t> from, FieldRef f) {
  std::copy_n(from.begin() + f.offset, f.length, to.begin() + f.offset);
}

}  // namespace

RecordFile& FileOf(Program& program, ListFile file) {
  return file == ListFile::kPhrase ? program.PHRASE : program.AFFEKT;
}

// The result is a view into the live record buffer: writing through it changes the record, and the
// next read replaces what it shows.
std::span<std::uint8_t> FieldOf(RecordFile& file, FieldRef field) {
  return file.buffer().subspan(field.offset, field.length);
}

RowField ShowField(int line, int column, FieldRef field) {
  return RowField{line, column, field.length, field, false, {}};
}
// The width is 5 whatever the field's length, to match the five places DrawRow formats a number
// to.
RowField ShowNumber(int line, int column, FieldRef field) {
  return RowField{line, column, 5, field, true, {}};
}
RowField ShowFixed(int line, int column, std::string cp866) {
  // The size is taken before the string is moved away. In code page 866 one byte is one screen
  // column, so it is also the width.
  const int width = static_cast<int>(cp866.size());
  return RowField{line, column, width, {}, false, std::move(cp866)};
}

// Both references are kept, not copied, so the program and the parameters must outlive the list.
Browse::Browse(Program& program, const BrowseParams& params)
    : program_(program), params_(params), file_(FileOf(program, params.file)) {}

// --- Page table ---

void Browse::AppendEntry(bool at_front) {
  PageEntry entry;
  entry.record = file_.POINTER();
  // The entry is as long as the record, so a field keeps its offset and can be copied back by
  // PositionAt without translation.
  entry.data.assign(file_.buffer().size(), ' ');
  for (FieldRef f : params_.entry_fields) CopyField(entry.data, file_.buffer(), f);
  for (FieldRef f : params_.key_fields) CopyField(entry.data, file_.buffer(), f);
  // The table works as a window sliding over the file: an entry added at one end pushes one out at
  // the other. With 7 rows full, adding an eighth at the back drops the first.
  const auto rows = static_cast<std::size_t>(params_.rows_per_page);
  if (at_front) {
    table_.insert(table_.begin(), std::move(entry));
    if (table_.size() > rows) table_.pop_back();
  } else {
    table_.push_back(std::move(entry));
    if (table_.size() > rows) table_.erase(table_.begin());
  }
}

// Reads one record and puts it at the bottom of the page. At the end of the file or on a failed
// read it returns false and leaves the table as it was, which is how the load loops stop.
bool Browse::FillForward() {
  if (file_.EOF_()) return false;
  if (file_.NEXT() != 0) return false;
  AppendEntry(false);
  return true;
}

bool Browse::FillBackward() {
  if (file_.BOF_()) return false;
  if (file_.PREVIOUS() != 0) return false;
  AppendEntry(true);
  return true;
}

// Restores the key values to the buffer before setting the position, since the key and the record
// number together mark the place. The next read returns this same entry again, so a caller that
// wants its neighbour must read once and discard. Key fields in the buffer are overwritten.
void Browse::PositionAt(const PageEntry& entry) {
  std::span<std::uint8_t> buffer = file_.buffer();
  for (FieldRef f : params_.key_fields) CopyField(buffer, entry.data, f);
  file_.SET_AT(params_.order_key, entry.record);
}

// --- Page loads ---

void Browse::FirstPage() {
  table_.clear();
  // Set without a record, the position serves both directions: NEXT then starts from the first
  // record, PREVIOUS in LastPage from the last one.
  file_.SET(params_.order_key);
  for (int k = 0; k < params_.rows_per_page && FillForward(); ++k) {
  }
  bar_row_ = 1;
  ShowPage();
}

void Browse::LastPage() {
  const int bar = bar_row_;
  table_.clear();
  file_.SET(params_.order_key);
  // Records arrive last first, but each goes in at the front, so the table still ends up in the
  // list's order.
  for (int k = 0; k < params_.rows_per_page && FillBackward(); ++k) {
  }
  bar_row_ = bar;
  ShowPage();
}

void Browse::ForwardPageLoad() {
  // Tells a fresh load from a page turn. If a fresh load meets the end of the file before the page
  // is full, LastPage replaces it: starting 3 records from the end with 7 rows shows the last 7.
  // In a page turn with 2 records left, the table slides by 2 and stays full. target_record_
  // survives the detour, so the bar still finds its record.
  const bool was_empty = table_.empty();
  for (int k = 0; k < params_.rows_per_page; ++k) {
    if (!FillForward()) {
      if (was_empty) {
        LastPage();
        return;
      }
      break;
    }
  }
  ShowPage();
}

void Browse::PageAtRecord(std::uint32_t n) {
  file_.SET_AT(params_.order_key, n);
  // Without a record number, the record at the buffer's key value is read to learn its number,
  // then the position steps back so that the load below begins with that record.
  if (n == 0) {
    file_.NEXT();
    n = file_.POINTER();
    file_.SKIP(-1);
  }
  table_.clear();
  // ShowPage looks for this number and puts the bar on it, which matters when LastPage takes over
  // and the record is not in the first row.
  target_record_ = n;
  ForwardPageLoad();
}

void Browse::SamePage() {
  if (table_.empty()) {
    FirstPage();
    return;
  }
  const PageEntry top = table_.front();
  // The read after this returns the top row's record itself, so the page is rebuilt from the same
  // place with fresh data.
  PositionAt(top);
  table_.clear();
  ForwardPageLoad();
}

void Browse::NextPage() {
  if (table_.empty()) return;
  PositionAt(table_.back());
  // Reads the last row again and discards it, so that loading goes on after it. The table is not
  // cleared: with nothing further in the file, the same page is drawn again.
  file_.NEXT();
  ForwardPageLoad();
}

void Browse::PreviousPage() {
  if (table_.empty()) return;
  PositionAt(table_.front());
  // Rereads the top row and discards it. Near the start of the file the page slides down by as
  // many records as remain.
  file_.PREVIOUS();
  for (int k = 0; k < params_.rows_per_page && FillBackward(); ++k) {
  }
  ShowPage();
}

void Browse::RowForward() {
  if (table_.empty()) return;
  // Compared after the fill to tell growth from sliding: a full table loses its first entry and
  // keeps its size, while a short one gains a row and is drawn whole.
  const std::size_t before = table_.size();
  PositionAt(table_.back());
  file_.NEXT();
  if (FillForward()) {
    if (table_.size() > before) {
      ShowPage();  // a short page grew by a row: nothing to scroll
      return;
    }
    program_.screen.ScrollArea(area_line_, area_column_, params_.rows_per_page * lines_per_row_,
                               area_width_, lines_per_row_);
    // Scrolling can carry cells away from the colours of their places, so the opened screen's
    // colours are put back before the new row is drawn.
    RestoreAreaColours();
    DrawRow(static_cast<int>(table_.size()));
  }
  file_.ClearBuffer();
}

void Browse::RowBackward() {
  if (table_.empty()) return;
  PositionAt(table_.front());
  file_.PREVIOUS();
  // The new entry is at the front, so the area scrolls the other way and just row 1 needs drawing.
  // At the start of the file nothing on the screen changes.
  if (FillBackward()) {
    program_.screen.ScrollArea(area_line_, area_column_, params_.rows_per_page * lines_per_row_,
                               area_width_, -lines_per_row_);
    RestoreAreaColours();
    DrawRow(1);
  }
  file_.ClearBuffer();
}

void Browse::ShowPage() {
  // The bar keeps its row unless the wanted record is on the page. The request is good for one
  // showing and is then reset to 0, the value for no request.
  int bar = bar_row_;
  for (int row = 1; row <= params_.rows_per_page; ++row) {
    DrawRow(row);
    const auto k = static_cast<std::size_t>(row - 1);
    if (k < table_.size() && target_record_ != 0 && table_[k].record == target_record_) {
      bar = row;
    }
  }
  bar_row_ = bar;
  target_record_ = 0;
  file_.ClearBuffer();
}

// --- Drawing ---

int Browse::RowLine(int row) const { return area_line_ + (row - 1) * lines_per_row_; }

void Browse::RestoreAreaColours() {
  Screen& s = program_.screen;
  std::size_t k = 0;
  for (int l = 0; l < params_.rows_per_page * lines_per_row_; ++l) {
    for (int c = 0; c < area_width_; ++c) {
      const int line = area_line_ + l, column = area_column_ + c;
      if (line >= 1 && line <= kScreenLines && column >= 1 && column <= kScreenColumns) {
        s.grid().at(line, column).attr = area_colours_[k];
      }
      // Advances for cells off the screen too, since Run stored a colour for each cell of the
      // area, visible or not.
      ++k;
    }
  }
}

// The row must be between 1 and rows_per_page, because it indexes area_colours_. Blanking comes
// first, so rows past the end of the table stay empty and short values leave nothing of the
// previous ones.
void Browse::DrawRow(int row) {
  Screen& s = program_.screen;
  const int top = RowLine(row);
  const int wline = s.WindowLine() - 1, wcolumn = s.WindowColumn() - 1;
  // Blank the row, keeping the colours of the opened screen.
  for (int l = 0; l < lines_per_row_; ++l) {
    // Colours are stored line by line across the area. With 2 lines per row and a width of 40, the
    // second line of row 3 begins at (2 * 2 + 1) * 40 = 200.
    const auto base = static_cast<std::size_t>(((row - 1) * lines_per_row_ + l) * area_width_);
    for (int c = 0; c < area_width_; ++c) {
      s.Put(top + l, area_column_ + c, ' ', area_colours_[base + static_cast<std::size_t>(c)]);
    }
  }
  const auto k = static_cast<std::size_t>(row - 1);
  if (k >= table_.size()) return;
  if (params_.draw_row) {
    params_.draw_row(*this, row);
    return;
  }
  const PageEntry& entry = table_[k];
  for (const RowField& f : params_.row_fields) {
    std::string text;
    if (!f.text.empty()) {
      text = f.text;
    } else {
      std::span<const std::uint8_t> value(entry.data.data() + f.field.offset, f.field.length);
      text =
          f.number ? FormatNumber(ParseNumber(value), 5) : std::string(value.begin(), value.end());
    }
    // The line counts from the row's top, but the column counts from the window's left edge:
    // window column 5 and field column 2 give screen column 6.
    const int line = top + f.line, column = wcolumn + f.column;
    for (int c = 0; c < f.width; ++c) {
      // A text shorter than its width is padded with spaces and a longer one is cut.
      const std::uint8_t ch = static_cast<std::size_t>(c) < text.size()
                                  ? static_cast<std::uint8_t>(text[static_cast<std::size_t>(c)])
                                  : std::uint8_t{' '};
      const int col = column + c;
      if (col < 1 || col > kScreenColumns || line < 1 || line > kScreenLines) continue;
      s.Put(line, col, ch, s.grid().at(line, col).attr);
    }
  }
  (void)wline;
}

// --- Search ---

bool Browse::FindNext(const std::function<bool(std::span<const std::uint8_t>)>& matches) {
  if (table_.empty()) return false;
  // The row is clamped into the table, as the bar may lie beyond a short page until EditListBar
  // corrects it.
  const PageEntry& current =
      table_[std::min(static_cast<std::size_t>(std::max(bar_row_, 1) - 1), table_.size() - 1)];
  const std::uint32_t start = current.record;
  PositionAt(current);
  file_.NEXT();  // reads the bar row's record again: the scan goes on after it
  std::uint32_t found = 0;
  bool wrapped = false;
  for (;;) {
    // At the end of the file the scan goes back to the start once. Meeting the end a second time
    // stops it, which bounds the loop even if the starting record is no longer found.
    if (file_.EOF_() || file_.NEXT() != 0) {
      if (wrapped) break;
      wrapped = true;
      file_.SET(params_.order_key);
      if (file_.NEXT() != 0) break;
    }
    const std::uint32_t record = file_.POINTER();
    if (matches(file_.buffer())) {
      found = record;
      break;
    }
    // Tested after the match, so the starting record gets its turn last. With records 1 to 5 and
    // the bar on 3, the order is 4, 5, 1, 2, 3.
    if (record == start) break;
  }
  if (found == 0) {
    file_.ClearBuffer();
    return false;
  }
  // A record already on the page needs no reload: the bar's row changes here and EditListBar
  // paints it there on its next pass.
  for (std::size_t k = 0; k < table_.size(); ++k) {
    if (table_[k].record == found) {
      bar_row_ = static_cast<int>(k) + 1;
      file_.ClearBuffer();
      return true;
    }
  }
  // The buffer must still hold the found record, as its key values go with the number in
  // positioning.
  PageAtRecord(found);
  return true;
}

void Browse::ShowMessage(std::string_view cp866) {
  if (params_.message_display == 0) return;
  program_.screen.WriteDisplay(params_.message_display, cp866);
  // An empty text clears the message and the flag together, which is how EditListBar removes it
  // after a key.
  message_shown_ = !cp866.empty();
}

void Browse::RedrawBarRowFromBuffer() {
  // A bar row of 0 wraps to a huge index and is refused by the check below. The buffer must hold
  // the bar row's own record, since the entry's record number is not updated.
  const auto k = static_cast<std::size_t>(bar_row_ - 1);
  if (k >= table_.size()) return;
  PageEntry& entry = table_[k];
  for (FieldRef f : params_.entry_fields) CopyField(entry.data, file_.buffer(), f);
  for (FieldRef f : params_.key_fields) CopyField(entry.data, file_.buffer(), f);
  DrawRow(bar_row_);
}

// --- The bar ---

EditEnd Browse::EditListBar(Screen& s, int field) {
  const int filled = static_cast<int>(table_.size());
  if (filled == 0) return EditEnd::kForward;  // the empty-list rule follows in the list
  // A reload can leave fewer rows than before, so a bar beyond the last filled row returns to row
  // 1.
  if (bar_row_ < 1 || bar_row_ > filled) bar_row_ = 1;
  const std::uint8_t selected = s.field(field).selected;
  for (;;) {
    const int line = RowLine(bar_row_);
    // The bar is just a change of colour. The colours under it are saved here and put back after
    // the key, at the same line and before bar_row_ changes, so no trace remains on the row being
    // left.
    std::vector<std::uint8_t> under;
    for (int l = 0; l < lines_per_row_; ++l) {
      for (int c = 0; c < area_width_; ++c)
        under.push_back(s.grid().at(line + l, area_column_ + c).attr);
    }
    s.Recolour(line, area_column_, lines_per_row_, area_width_, selected);
    s.SetActivePosition(line, area_column_, area_width_);
    s.SetChoice(bar_row_);
    if (params_.locator.kind != LocatorKind::kNone) {
      PlaceLocatorCursor();
    } else {
      s.HideCursor();
    }
    const key::Code key = s.ReadFieldKey();
    if (message_shown_) ShowMessage("");
    std::size_t k = 0;
    for (int l = 0; l < lines_per_row_; ++l) {
      for (int c = 0; c < area_width_; ++c)
        s.grid().at(line + l, area_column_ + c).attr = under[k++];
    }
    // Checked before the switch, so an alerted key leaves the list even if it would also move the
    // bar.
    if (s.IsAlerted(key)) {
      s.SetChoice(bar_row_);
      return EditEnd::kAlerted;
    }
    bool pass = false;
    switch (key) {
      case key::kDown:
      case key::kTab:
      case key::kRight:
        if (bar_row_ < filled) {
          ++bar_row_;
        } else {
          // On the last row these keys leave the field. Of the three, HandleKey scrolls for Down
          // alone.
          pass = key == key::kDown || key == key::kTab || key == key::kRight;
        }
        break;
      case key::kUp:
        if (bar_row_ > 1) {
          --bar_row_;
        } else {
          // Up on the first row goes on to RowBackward, whereas Shift-Tab and Left there step back
          // to the previous field.
          pass = true;
        }
        break;
      case key::kShiftTab:
      case key::kLeft:
        if (bar_row_ > 1) {
          --bar_row_;
        } else {
          return EditEnd::kBack;
        }
        break;
      case key::kHome:
        bar_row_ = 1;
        break;
      case key::kEnd:
        bar_row_ = filled;
        break;
      case key::kEsc:
        return EditEnd::kBack;
      case key::kEnter:
      case key::kBackspace:
      case key::kPgUp:
      case key::kPgDn:
      case key::kIns:
      case key::kDel:
      case key::kCtrlPgUp:
      case key::kCtrlPgDn:
        pass = true;
        break;
      default:
        // Characters go out to the locator, if the list has one; other unknown keys beep and the
        // bar waits for another.
        if (key::IsCharacter(key)) {
          pass = true;
        } else {
          s.Beep();
        }
        break;
    }
    if (pass) {
      s.SetChoice(bar_row_);
      return EditEnd::kForward;
    }
  }
}

// --- Locator ---

void Browse::ShowLocator() {
  Screen& s = program_.screen;
  const Locator& loc = params_.locator;
  if (loc.kind == LocatorKind::kNumber) {
    s.WriteDisplay(
        loc.display,
        FormatNumber(DigitsOf({reinterpret_cast<const std::uint8_t*>(locator_text_.data()),
                               locator_text_.size()}),
                     s.DisplayWidth(loc.display)));
  } else {
    s.WriteDisplay(loc.display, locator_text_);
  }
}

void Browse::PlaceLocatorCursor() {
  Screen& s = program_.screen;
  const int name = params_.locator.display;
  // The cursor stands after the typed text but no further than the last cell: with a width of 5
  // and 5 characters typed, the offset is 4.
  const int offset =
      std::min(static_cast<int>(locator_text_.size()), std::max(s.DisplayWidth(name) - 1, 0));
  s.SetCursor(s.DisplayLine(name), s.DisplayColumn(name) + offset);
}

bool Browse::Locate(key::Code key) {
  Screen& s = program_.screen;
  const Locator& loc = params_.locator;
  if (IsLocatorCharacter(key)) {
    // Characters beyond the allowed length are dropped, but the key still goes through the pause
    // and the search below.
    if (static_cast<int>(locator_text_.size()) < loc.length) {
      locator_text_.push_back(static_cast<char>(key));
    }
    ShowLocator();
  } else if (key == key::kBackspace) {
    if (!locator_text_.empty()) locator_text_.pop_back();
    ShowLocator();
  } else {
    // A key that is not typing ends the entry. With the text empty no search is made, and true
    // lets the key do its own work.
    locator_text_.clear();
  }
  PlaceLocatorCursor();

  // A burst of typing makes one search: wait for the next key or the end of the pause.
  s.Present();
  Clock& clock = program_.clock;
  const std::int64_t deadline = clock.NowHundredths() + kTypingPause;
  key::Code pending = s.PeekKey();
  while (pending == key::kNone && clock.NowHundredths() < deadline) {
    clock.SleepHundredths(1);
    pending = s.PeekKey();
  }
  // The key was peeked, not taken, so its own call to Locate will search with the longer text.
  if (IsLocatorCharacter(pending) || pending == key::kBackspace) return false;

  if (!locator_text_.empty()) {
    std::span<std::uint8_t> field = FieldOf(file_, loc.field);
    if (loc.kind == LocatorKind::kNumber) {
      // The value is given the field's full width, so that it compares with the key as stored
      // numbers do.
      const long n = DigitsOf(
          {reinterpret_cast<const std::uint8_t*>(locator_text_.data()), locator_text_.size()});
      storage::AssignText(field, FormatNumber(n, static_cast<int>(field.size())));
    } else {
      storage::AssignText(field, locator_text_);
    }
    file_.SET_AT(params_.order_key);
    // If nothing lies from the typed value onwards, the last record is taken: 99 typed in a list
    // ending at 40 lands on 40.
    if (file_.NEXT() != 0) {
      file_.SET(params_.order_key);
      file_.PREVIOUS();
    }
    PageAtRecord(file_.POINTER());
  }
  return true;
}

// --- Requests ---

void Browse::CallForm(std::int16_t action) {
  program_.ACTION = action;
  // Without a form ACTION keeps the request number, which is not 0, so callers take the request as
  // not carried out.
  if (params_.form) params_.form(program_);
}

// The number for a new record: 1 in an empty file, else the highest number plus 1, read
// from the last entry of the number key. When a number shown through its picture is
// already the highest the places hold (99999), adding 1 would wrap round to 00000, so
// the lowest free number from 1 up is proposed instead; 0 when every number is taken.
// (Codes kept as plain text are cut to their field, as the affect list documents.)
long Browse::ProposedNumber() {
  file_.ClearBufferHigh();
  file_.SET(params_.number_key);
  // A failed read backwards from the end means the number key holds no records.
  if (file_.PREVIOUS() != 0) return 1;
  const long highest = DigitsOf(FieldOf(file_, params_.number.field));
  // Builds the largest number the field can show, 99999 for five places. Nine places at most are
  // counted, to keep the product within a 32-bit long.
  long highest_possible = 1;
  for (int k = 0; k < std::min<int>(params_.number.field.length, 9); ++k) highest_possible *= 10;
  --highest_possible;
  if (!params_.number.picture || highest < highest_possible) return highest + 1;
  return LowestFreeNumber(highest_possible);
}

// Walks the whole number key, marking the numbers from 1 to `highest_possible` it holds
// (in whatever order their texts sort), and returns the lowest unmarked one, or 0.
long Browse::LowestFreeNumber(long highest_possible) {
  // Indexed by the number itself, hence the extra element; index 0 stands for no number and is
  // left out of the search below. With 1, 2 and 4 taken the result is 3.
  std::vector<bool> taken(static_cast<std::size_t>(highest_possible) + 1, false);
  file_.SET(params_.number_key);
  while (file_.NEXT() == 0) {
    const long n = ParseNumber(FieldOf(file_, params_.number.field));
    if (n >= 1 && n <= highest_possible) taken[static_cast<std::size_t>(n)] = true;
  }
  const auto free = std::find(taken.begin() + 1, taken.end(), false);
  return free == taken.end() ? 0 : static_cast<long>(free - taken.begin());
}

void Browse::Add() {
  file_.ClearBuffer();
  // Set before anything can fail: HandleKey and EmptyListRule read 0 as a record added, so the
  // early return must not leave a 0 here.
  program_.ACTION = 1;
  const long number = ProposedNumber();
  // Finding the number read other records into the buffer, and the new record must not inherit
  // their fields.
  file_.ClearBuffer();
  if (number == 0) {
    program_.screen.Beep();  // no number left to propose: nothing to add
    return;
  }
  std::span<std::uint8_t> field = FieldOf(file_, params_.number.field);
  if (params_.number.picture) {
    storage::AssignText(field, FormatNumber(number, static_cast<int>(field.size())));
  } else {
    storage::AssignText(field, std::to_string(number));
  }
  file_.GET(0);
  CallForm(1);
}

void Browse::EmptyListRule() {
  Add();
  // Set before FirstPage, which then puts the bar on the added record if it falls on that page.
  target_record_ = program_.ACTION == 0 ? file_.POINTER() : 0;
  FirstPage();
  if (table_.empty()) {
    // With the list still empty, control goes to field 1, where Run sees this flag and ends the
    // loop.
    has_records_ = false;
    program_.screen.Select(1);
  }
}

void Browse::Change() {
  const PageEntry& entry = table_.at(static_cast<std::size_t>(bar_row_ - 1));
  const bool read_ok = file_.GET(entry.record) == 0;
  if (read_ok && params_.after_row_read) params_.after_row_read(*this);
  // The hook takes over entirely, failed reads included, so it must call the form and reload the
  // page itself if it needs them.
  if (params_.change) {
    params_.change(*this, read_ok);
    return;
  }
  if (read_ok) {
    CallForm(2);
    // A form that was not completed leaves the page and the bar alone. A failed read skips the
    // form and goes straight to the reload.
    if (program_.ACTION != 0) return;
  }
  PageAtRecord(file_.POINTER());
}

void Browse::Delete() {
  const PageEntry& entry = table_.at(static_cast<std::size_t>(bar_row_ - 1));
  if (file_.GET(entry.record) != 0) return;
  if (params_.after_row_read) params_.after_row_read(*this);
  CallForm(3);
  // The bar keeps its row number through the reload, so after deleting a middle row it rests on
  // the record that followed.
  if (program_.ACTION == 0) SamePage();
}

void Browse::HotKey() {
  if (!table_.empty()) {
    // The procedure finds the bar row's record in the buffer. The page is read again afterwards,
    // as the procedure may have changed the file.
    file_.GET(table_.at(static_cast<std::size_t>(bar_row_ - 1)).record);
  }
  if (params_.hot_procedure) params_.hot_procedure(program_);
  SamePage();
}

void Browse::HandleKey(key::Code key) {
  // The hot key and the search key are handled ahead of the locator, so they neither wait for its
  // pause nor clear its text.
  if (params_.hot_key != key::kNone && key == params_.hot_key) {
    HotKey();
    return;
  }
  if (params_.search_key != key::kNone && key == params_.search_key) {
    if (params_.search) params_.search(*this);
    return;
  }
  if (params_.locator.kind != LocatorKind::kNone && !Locate(key)) return;
  // Restores the value the list was entered with, so a request starts without the outcome of an
  // earlier one.
  program_.ACTION = saved_action_;
  const bool has_row = !table_.empty();
  switch (key) {
    case key::kEnter:
    case key::kCtrlEnter:
      if (has_row) Change();
      break;
    case key::kIns:
      Add();
      if (program_.ACTION == 0) PageAtRecord(file_.POINTER());
      break;
    case key::kDel:
      if (has_row) Delete();
      break;
    case key::kDown:
      // EditListBar passes Down on from the last row; the file moves by one record while the bar
      // stays at the bottom.
      if (bar_row_ >= static_cast<int>(table_.size())) RowForward();
      break;
    case key::kUp:
      if (bar_row_ == 1) RowBackward();
      break;
    case key::kPgDn:
      NextPage();
      break;
    case key::kPgUp:
      PreviousPage();
      break;
    case key::kCtrlPgDn:
      LastPage();
      // LastPage keeps the bar where it was, so it is moved to the last row afterwards, or to 1 if
      // the page is empty.
      bar_row_ = std::max(static_cast<int>(table_.size()), 1);
      break;
    case key::kCtrlPgUp:
      FirstPage();
      break;
    default:
      break;
  }
}

// --- The list's loop ---

void Browse::Run() {
  Screen& s = program_.screen;
  saved_action_ = program_.ACTION;
  // Passing this object makes it the editor of the list bar, so EditListBar runs inside FieldInput
  // below.
  Window window = s.Open(*params_.screen, {}, this);
  s.HideCursor();
  if (!params_.help_title.empty()) SetKeyHelp(s, params_.help_title, BrowseKeys(params_));
  area_line_ = s.FieldLine(kBarField);
  area_column_ = s.FieldColumn(kBarField);
  area_width_ = s.FieldWidth(kBarField);
  lines_per_row_ = std::max(s.FieldHeight(kBarField), 1);
  // The colours must be taken before the first page is drawn. Clamping still gives cells off the
  // screen an entry, which keeps the indexes in step. The vector is appended to and not cleared,
  // so an object serves one Run.
  for (int l = 0; l < params_.rows_per_page * lines_per_row_; ++l) {
    for (int c = 0; c < area_width_; ++c) {
      const int line = std::clamp(area_line_ + l, 1, kScreenLines);
      const int column = std::clamp(area_column_ + c, 1, kScreenColumns);
      area_colours_.push_back(s.grid().at(line, column).attr);
    }
  }
  bar_row_ = 1;
  // Paired with FREE after the loop; leaving by break still reaches it.
  file_.CACHE(params_.order_key, 0.25);
  has_records_ = true;
  FirstPage();

  for (;;) {
    program_.ACTION = saved_action_;
    // The alerts are set up again on each turn, after any form or procedure that ran in the
    // previous one.
    s.Alert();
    s.Alert(key::kCtrlEsc);
    s.Alert(key::kCtrlEnter);
    if (params_.hot_key != key::kNone) s.Alert(params_.hot_key);
    if (params_.search_key != key::kNone) s.Alert(params_.search_key);
    s.FieldInput();
    const int field = s.CurrentField();
    const key::Code key = s.LastKey();
    if (key == key::kCtrlEsc) break;
    if (field == 1) {
      if (key == key::kEsc || !has_records_) break;
    } else if (field == 2) {
      // Esc is let through without selecting the bar; it ends the list at field 1.
      if (key == key::kEsc) continue;
      s.Select(kBarField);
      if (params_.locator.kind != LocatorKind::kNone) {
        // Each entry to the bar from field 2 starts with no typed text.
        locator_text_.clear();
        PlaceLocatorCursor();
      }
      if (table_.empty()) EmptyListRule();
    } else if (field == kBarField) {
      if (table_.empty()) {
        EmptyListRule();
      } else {
        HandleKey(key);
      }
    }
  }
  table_.clear();
  file_.FREE(params_.order_key);
  program_.ACTION = saved_action_;
}

KeyTable BrowseKeys(const BrowseParams& params) {
  // Tab, Right, Shift-Tab and Left move the bar within the page only, so a list of one row
  // moves by Down and Up alone.
  const bool rows = params.rows_per_page > 1;
  KeyTable keys = {
      rows ? KeyHelp{{key::kDown, key::kTab, key::kRight}, Cp("↓ Tab →"), Cp("строка ниже")}
           : KeyHelp{{key::kDown}, Cp("↓"), Cp("строка ниже")},
      rows ? KeyHelp{{key::kUp, key::kShiftTab, key::kLeft}, Cp("↑ Shift-Tab ←"), Cp("строка выше")}
           : KeyHelp{{key::kUp}, Cp("↑"), Cp("строка выше")},
      {{key::kPgDn, key::kPgUp}, "PgDn PgUp", Cp("страница вперёд, назад")},
      {{key::kHome, key::kEnd}, "Home End", Cp("первая, последняя строка страницы")},
      {{key::kCtrlPgUp, key::kCtrlPgDn}, "Ctrl-PgUp Ctrl-PgDn", Cp("начало, конец списка")},
  };
  // Rows are added just for what the parameters enable, so the help does not offer a locator or a
  // form the list lacks.
  if (params.locator.kind != LocatorKind::kNone) {
    keys.push_back({{}, Cp("символы"), Cp("набрать ключ: список встанет на него"), true});
    keys.push_back({{key::kBackspace}, "Backspace", Cp("стереть набранный символ")});
  }
  if (params.form) {
    keys.push_back({{key::kEnter, key::kCtrlEnter}, "Enter", Cp("изменить запись в форме")});
    keys.push_back({{key::kIns}, "Ins", Cp("добавить запись")});
    keys.push_back({{key::kDel}, "Del", Cp("удалить запись")});
  }
  if (params.hot_key != key::kNone) {
    keys.push_back({{params.hot_key}, params.hot_key_label, params.hot_key_action});
  }
  // A search key without a label still works in the list but gets no row in the help.
  if (params.search_key != key::kNone && !params.search_key_label.empty()) {
    keys.push_back({{params.search_key}, params.search_key_label, params.search_key_action});
  }
  keys.push_back({{key::kEsc, key::kCtrlEsc}, "Esc Ctrl-Esc", Cp("выход")});
  keys.push_back(HelpKey());
  return keys;
}

void RunBrowse(Program& program, const BrowseParams& params) {
  // The list lives for this call alone, so the caller's parameters outlast the reference it keeps.
  Browse browse(program, params);
  browse.Run();
}

}  // namespace veska
