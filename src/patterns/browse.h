// The browse list shared by every list of the system: one data file shown in the order of
// one key, a page at a time, with a selection bar on one row; moving through the file,
// adding, changing and deleting through a form procedure, a hot-key procedure, an
// optional locator that jumps to a typed key value and an optional search key that moves
// the bar to the next record a search accepts (FindNext). A list procedure describes its screen
// (two pass-through fields, then the list bar) and fills in a BrowseParams:
//
//   BrowseParams params;
//   params.screen = &kProsmotrScreen;
//   params.file = ListFile::kPhrase;
//   params.order_key = params.number_key = kKeyKL;
//   params.number = {phr::NUMBER, true};
//   params.rows_per_page = 7;
//   params.locator = {LocatorKind::kNumber, 5, kLocatorName, phr::NUMBER};
//   params.hot_key = key::kF4;
//   params.hot_procedure = ALPH;
//   params.form = PRO_UPD;
//   params.row_fields = {ShowNumber(0, 2, phr::NUMBER), ShowField(1, 3, phr::PHR_RUSS1)};
//   params.entry_fields = {phr::NUMBER, phr::PHR_RUSS1};
//   params.key_fields = {phr::NUMBER};
//   RunBrowse(program, params);
//
// The list area is the list bar's: its first row at the bar's place, the bar's height as
// the lines of one row and its width as the area width. Rows keep the colours the opened
// screen gives their cells. Only one page (at most 13 entries) is ever held; each page
// load reads the file afresh.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "patterns/key_help.h"
#include "patterns/program.h"
#include "screen/screen.h"

namespace veska {

// The fields of the record buffers, by their offset and length.
using storage::FieldRef;
namespace phr = storage::phr;
namespace aff = storage::aff;

enum class ListFile { kPhrase, kAffekt };
RecordFile& FileOf(Program& program, ListFile file);
std::span<std::uint8_t> FieldOf(RecordFile& file, FieldRef field);

// One thing a row shows: a field of the page-table entry (as text, or as a number through
// the N05 picture) or a fixed text. `line` counts from 0 within the row; `column` is the
// window column.
struct RowField {
  int line = 0;
  int column = 1;
  int width = 0;
  FieldRef field{};
  bool number = false;
  std::string text;  // fixed text (code page 866), used when not empty
};
RowField ShowField(int line, int column, FieldRef field);
RowField ShowNumber(int line, int column, FieldRef field);
RowField ShowFixed(int line, int column, std::string cp866);

enum class LocatorKind { kNone, kNumber, kText };
struct Locator {
  LocatorKind kind = LocatorKind::kNone;
  int length = 0;    // characters the user may type
  int display = 0;   // name of the display field that shows the typed value
  FieldRef field{};  // the key field of the record buffer the value is searched as
};

// How the number of a new record is read and written: through the N05 picture (five
// digits with leading zeros) or as decimal digits, left-aligned and cut to the field.
struct NumberField {
  FieldRef field{};
  bool picture = false;
};

class Browse;

struct BrowseParams {
  const ScreenDesc* screen = nullptr;  // fields: 1 and 2 pass-through, 3 the list bar
  ListFile file = ListFile::kPhrase;
  int order_key = 1;
  int number_key = 1;  // the key whose last record holds the highest number (Add)
  NumberField number{};
  int rows_per_page = 1;
  Locator locator{};
  key::Code hot_key = key::kNone;
  std::function<void(Program&)> hot_procedure;
  std::string hot_key_label, hot_key_action;  // the hot key's row in the help (code page 866)
  // The title of the help that F1 shows (BrowseKeys); empty: F1 only beeps.
  std::string help_title;
  std::function<void(Program&)> form;
  // What a row shows; `draw_row`, when set, draws rows instead.
  std::vector<RowField> row_fields;
  std::function<void(Browse&, int row)> draw_row;
  // The fields a page-table entry keeps: those the rows show and the order key's
  // field(s), by which the file is positioned at the row's record again.
  std::vector<FieldRef> entry_fields;
  std::vector<FieldRef> key_fields;
  // Replaces steps 2-4 of Change (the training lists' check and random jump); called
  // after the row's record was read, with whether that read succeeded.
  std::function<void(Browse&, bool read_ok)> change;
  // Called when Enter, Ctrl-Enter or Del has read the bar row's record successfully.
  std::function<void(Browse&)> after_row_read;
  // A key the list alerts besides its hot key (F7 in the phrase lists): `search` then
  // runs, before the locator, which keeps its text.
  key::Code search_key = key::kNone;
  std::function<void(Browse&)> search;
  // Its row in the help (code page 866); empty: none.
  std::string search_key_label, search_key_action;
  // The display field of the list's message line (0: none); a message shown there stays
  // until the next key.
  int message_display = 0;
};

// One row of the page: the record number and the copied fields, laid out as in the
// record buffer (fields the entry does not keep are spaces).
struct PageEntry {
  std::uint32_t record = 0;
  std::vector<std::uint8_t> data;
};

// The running list. Hooks receive it to act on the list.
class Browse : public ListBarEditor {
 public:
  Browse(Program& program, const BrowseParams& params);
  void Run();

  Program& program() { return program_; }
  RecordFile& file() { return file_; }
  const BrowseParams& params() const { return params_; }
  const std::vector<PageEntry>& entries() const { return table_; }
  int bar_row() const { return bar_row_; }

  // Sets ACTION and calls the form.
  void CallForm(std::int16_t action);
  // The page that begins with record n (0: the record at the buffer's key value).
  void PageAtRecord(std::uint32_t n);
  // Updates the bar row's entry from the record buffer and redraws the row.
  void RedrawBarRowFromBuffer();
  // Draws one row (1-based) from its entry, or blank without one.
  void DrawRow(int row);
  // The screen line of a row's first line and the area's column and width.
  int RowLine(int row) const;
  int AreaColumn() const { return area_column_; }
  int AreaWidth() const { return area_width_; }
  int LinesPerRow() const { return lines_per_row_; }

  // Moves the bar to the first record after the bar row's, in the list's order and
  // round from the start, that `matches` accepts (it looks at the record buffer, which
  // holds the record read); the bar row's own record is tried last. The bar moves
  // within the page when the record is on it, else the page at the record is shown.
  // False, with page and bar unchanged, when no record matches.
  bool FindNext(const std::function<bool(std::span<const std::uint8_t> record)>& matches);
  // Writes the list's message line (code page 866); it is cleared at the next key.
  void ShowMessage(std::string_view cp866);
  // The text of the last search, kept while the list runs.
  std::string& search_text() { return search_text_; }

  EditEnd EditListBar(Screen& screen, int field) override;

 private:
  bool FillForward();
  bool FillBackward();
  void PositionAt(const PageEntry& entry);
  void FirstPage();
  void LastPage();
  void ForwardPageLoad();
  void SamePage();
  void NextPage();
  void PreviousPage();
  void RowForward();
  void RowBackward();
  void ShowPage();
  void RestoreAreaColours();
  void AppendEntry(bool at_front);

  void Add();
  long ProposedNumber();
  long LowestFreeNumber(long highest_possible);
  void EmptyListRule();
  void Change();
  void Delete();
  void HotKey();
  bool Locate(key::Code key);  // false: the key's own action is dropped
  void ShowLocator();
  void PlaceLocatorCursor();
  void HandleKey(key::Code key);

  Program& program_;
  const BrowseParams& params_;
  RecordFile& file_;
  std::vector<PageEntry> table_;
  int bar_row_ = 1;
  std::uint32_t target_record_ = 0;
  bool has_records_ = true;
  std::int16_t saved_action_ = 0;
  std::string locator_text_;
  std::string search_text_;
  bool message_shown_ = false;
  int area_line_ = 1, area_column_ = 1, area_width_ = 0, lines_per_row_ = 1;
  std::vector<std::uint8_t> area_colours_;  // the colours of the opened list area
};

// The keys of a list with these parameters, in the order its help lists them.
KeyTable BrowseKeys(const BrowseParams& params);

// Runs a list procedure to its end.
void RunBrowse(Program& program, const BrowseParams& params);

}  // namespace veska
