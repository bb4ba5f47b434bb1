// The text screen model: one 25 x 80 cell grid, a stack of windows opened from screen
// descriptions, the override colour, alerted keys, the last key and the choice, the beep,
// idle blanking, Ctrl-Break and the program-stop screen. Everything draws into the grid;
// the grid is presented to the Terminal before every key wait.
//
// A procedure opens its screen and keeps the returned Window for its scope:
//
//   Variables vars(2);
//   vars[kChoice] = std::span(choice);              // 32 bytes of code page 866
//   Window window = screen.Open(kMainMenuScreen, vars);
//   for (;;) {
//     screen.Alert();
//     screen.Alert(key::kCtrlEsc);
//     screen.FieldInput();
//     if (screen.LastKey() == key::kCtrlEsc) return;
//     ...
//   }                                                // the window closes here
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cell.h"
#include "platform/clock.h"
#include "platform/keycodes.h"
#include "platform/terminal.h"
#include "screen/menu_neighbours.h"
#include "screen/screen_desc.h"
#include "screen/version.h"

namespace veska {

// Thrown to end the program (the stop screen's Esc); the program entry catches it and
// exits with `status`.
struct ProgramExit {
  int status = 0;
};

// How a field editor ended. kAlerted: an alerted key ended it (field input returns).
enum class EditEnd { kForward, kBack, kAlerted };

class Screen;

// The editor of a list bar field, supplied by the running browse list when it opens its
// screen. Field input calls it when it reaches the bar; it reads keys through
// Screen::ReadFieldKey, recolours rows on Screen::grid(), sets the choice, and for an
// alerted key stores its row and returns kAlerted.
class ListBarEditor {
 public:
  virtual ~ListBarEditor() = default;
  virtual EditEnd EditListBar(Screen& screen, int field) = 0;
};

// The variables a procedure binds when it opens a screen, indexed by the VarId of the
// description's items. Each is a fixed-length code page 866 text; a number field's
// variable holds the number as decimal digits with leading zeros (e.g. "00042").
using Variables = std::vector<std::span<std::uint8_t>>;

// Per-window data of the model. Public so that field editors and list bar editors can
// read the geometry and colours resolved when the screen opened.
struct MenuItemState {
  int line = 0, column = 0;  // screen position
  std::string value;         // value text (its length is the item's width)
  std::uint8_t normal = 0, selected = 0;
  Neighbours neighbours;
};

struct FieldState {
  std::size_t item = 0;  // index into the description's items
  ItemKind kind = ItemKind::kEntry;
  Picture picture{};
  unsigned options = 0;
  int line = 0, column = 0;   // screen position of the first cell
  int height = 1, width = 0;  // cells covered (entry: picture width)
  std::uint8_t normal = 0, selected = 0;
  VarId var = kNoVar;
  std::string shown;  // entry fields: the whole text as it stands on the screen
  int scroll = 0;     // entry fields: first text character shown
  int cursor = 0;     // entry fields: where the cursor stood when the editor last ended
  bool visited = false;
  std::vector<MenuItemState> menu;  // menu fields: their items
  bool pass_through() const {
    return kind == ItemKind::kEntry && picture.kind == Picture::Kind::kNone;
  }
};

struct DisplayState {
  int name = 0;
  ItemKind kind = ItemKind::kDisplayText;
  VarId var = kNoVar;
  std::vector<std::pair<int, int>> places;  // screen line, column per repetition
  int width = 0;
  std::uint8_t colour = 0;
};

struct WindowState {
  const ScreenDesc* desc = nullptr;
  Variables vars;
  ListBarEditor* list_bar = nullptr;
  int line = 1, column = 1, lines = 25, columns = 80;  // place on the screen
  std::vector<Cell> saved;                             // the area beneath, row-major
  std::vector<FieldState> fields;                      // fields[0] is field 1
  std::vector<DisplayState> displays;
  int current_field = 1;  // where the next field input starts (fields+1: past the last)
  int last_completed = 0;
  bool complete_all = false;
  // Shows this window's help (Screen::SetHelp); empty: F1 is an ordinary key.
  std::function<void(Screen&)> help;
};

// Closes its window when it goes out of scope. Move-only.
class Window {
 public:
  Window(Window&& other) noexcept;
  Window& operator=(Window&&) = delete;
  Window(const Window&) = delete;
  ~Window();

 private:
  friend class Screen;
  Window(Screen* screen, std::size_t depth) : screen_(screen), depth_(depth) {}
  Screen* screen_;
  std::size_t depth_;
};

class Screen {
 public:
  Screen(Terminal& terminal, Clock& clock);
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // --- Windows ---
  // Opens a window for `desc` on top of the stack (place rule, saves the area beneath,
  // draws the description). `desc`, the variables and the editor must outlive it.
  [[nodiscard]] Window Open(const ScreenDesc& desc, Variables vars = {},
                            ListBarEditor* list_bar = nullptr);
  bool HasWindow() const { return !windows_.empty(); }
  WindowState& top();
  int WindowLine() { return top().line; }
  int WindowColumn() { return top().column; }
  int WindowLines() { return top().lines; }
  int WindowColumns() { return top().columns; }
  // Gives the top window a help: while it is the top window, F1 read by any editor or
  // ReadKey runs `help` (which opens and closes a window of its own) and the key read
  // goes on with the next key, so the screen and its cursor stay as they were.
  void SetHelp(std::function<void(Screen&)> help) { top().help = std::move(help); }

  // --- Drawing ---
  void SetCursor(int line, int column);
  void HideCursor();
  // Override colour from foreground 0-31 (16-31: blinking) and background 0-7.
  void SetColour(int foreground, int background);
  void ClearColour();
  std::optional<std::uint8_t> override_colour() const { return override_; }
  // Spaces over the area; in the override colour, else keeping the colours there.
  void ClearArea(std::optional<int> line = {}, std::optional<int> column = {},
                 std::optional<int> lines = {}, std::optional<int> columns = {});
  void ShowText(int line, int column, std::string_view cp866);
  // Scrolls up by `count` lines (down when negative); 0 or beyond +-25 counts as 1.
  void ScrollArea(int line, int column, int lines, int columns, int count = 1);

  // --- Keys ---
  void Alert();                // clears all alerted entries
  void Alert(key::Code code);  // adds one (a 17th is ignored)
  void Alert(key::Code lowest, key::Code highest);
  bool IsAlerted(key::Code code) const;
  // Checks Ctrl-Break first (these are the procedures' decisions).
  key::Code LastKey();
  int CurrentField();
  int Choice();
  key::Code PeekKey();
  // Waits for a key (with idle blanking) and makes it the last key.
  key::Code ReadKey();

  // --- Fields (field input lives in fields.cc) ---
  // Runs the top window's fields until one completes forward or an alerted key ends an
  // editor. Afterwards CurrentField() is the completed field.
  void FieldInput();
  void Select(int field);
  void SelectRelative(int delta);  // the current field plus or minus n
  void SelectCompleteAll();        // select with no argument; last key := 0
  bool complete_all() { return HasWindow() && top().complete_all; }
  // Entry fields' screen contents into their variables (0, 0: all fields).
  void CopyToVariables(int first = 0, int last = 0);
  // Redraws fields (and display fields bound to variables) from their variables.
  void DisplayVariables(int first = 0, int last = 0);
  void DisplayField(int field) { DisplayVariables(field, field); }
  int FieldLine(int field);
  int FieldColumn(int field);
  int FieldHeight(int field);
  int FieldWidth(int field);
  int FieldCount() { return static_cast<int>(top().fields.size()); }
  FieldState& field(int number) { return top().fields.at(static_cast<std::size_t>(number - 1)); }

  // Display fields, by name; `repetition` counts from 1 within a repeat group.
  void WriteDisplay(int name, std::string_view cp866, int repetition = 1);
  void WriteDisplayNumber(int name, long value, int repetition = 1);
  int DisplayLine(int name, int repetition = 1);
  int DisplayColumn(int name, int repetition = 1);
  int DisplayWidth(int name);

  // --- Sound, stop, break ---
  void Beep();  // the standard beep: 150 Hz, 16 hundredths
  // Below 100 Hz: silent wait of `duration` hundredths; negative frequency: beeps on
  // (duration non-zero) or off (zero).
  void Beep(int frequency, int duration);
  bool beeps_on() const { return beeps_on_; }
  // The program-stop screen; returns only when the user continues (Enter).
  void Stop(std::optional<std::string_view> message_cp866);
  // Shows the stop screen "Ctrl-Break" if Ctrl-Break was pressed since the last check.
  void CheckBreak();

  // --- For field editors and list bar editors ---
  CellGrid& grid() { return grid_; }
  const CursorState& cursor() const { return cursor_; }
  // Presents the grid, waits for a key (with idle blanking), stores it as the last key.
  key::Code ReadFieldKey();
  // Makes `code` the next key that ReadFieldKey and PeekKey give, ahead of the keys
  // waiting at the terminal: an entry field hands a typed character on to the next field.
  void HoldKey(key::Code code) { held_key_ = code; }
  // The next entry field edited starts with its cursor at `position` (at most after its
  // end) instead of on the first character, once: an answer's second half hands Backspace
  // or Left back to the end of the first half, and a field left for a moment resumes
  // where its cursor stood (FieldState::cursor).
  void StartNextEntryAt(int position) { entry_start_ = position; }
  std::optional<int> TakeEntryStart() { return std::exchange(entry_start_, std::nullopt); }
  void SetChoice(int choice) { choice_ = choice; }
  void SetLastKey(key::Code code) { last_key_ = code; }
  bool insert_mode() const { return insert_mode_; }
  void set_insert_mode(bool on) {
    insert_mode_ = on;
    cursor_.insert_shape = on;
  }
  // The field, menu item or list row last active: windows without a position open
  // beside it.
  void SetActivePosition(int line, int column, int width);
  // Its screen line and column (for a menu, the item under the bar when it ended).
  ScreenPosition ActivePosition() const { return {active_line_, active_column_}; }
  // Writes one cell if it lies on the screen.
  void Put(int line, int column, std::uint8_t ch, std::uint8_t attr);
  void Recolour(int line, int column, int lines, int columns, std::uint8_t attr);
  void Present();
  Terminal& terminal() { return terminal_; }
  Clock& clock() { return clock_; }

  // The window place rule: top-left corner for a window of lines x columns beside the
  // screen position (r, c) of width w.
  static ScreenPosition PlaceBeside(int r, int c, int w, int lines, int columns);

 private:
  friend class Window;
  void CloseTop(std::size_t depth);
  // The colours of every placement of every item: [item][repetition - 1].
  struct ResolvedColour {
    std::uint8_t normal = 0, selected = 0;
  };
  using ResolvedColours = std::vector<std::vector<ResolvedColour>>;
  void DrawOpenedWindow(WindowState& w);
  void PaintOpenedWindow(const WindowState& w);
  ResolvedColours ResolvePlacementColours(const WindowState& w) const;
  void DrawItemsAndFields(WindowState& w, const ResolvedColours& colours);
  std::uint8_t ResolveColour(const Colour& colour, int line, int column) const;
  std::uint8_t ResolveSelected(const SelectedColour& s, std::uint8_t normal, int line,
                               int column) const;
  key::Code WaitKey();  // raw key with idle blanking, no alert handling
  void ShowHelp();      // the top window's help, the cursor kept
  DisplayState& display(int name);

  Terminal& terminal_;
  Clock& clock_;
  CellGrid grid_{};
  CursorState cursor_{};
  std::vector<std::unique_ptr<WindowState>> windows_;
  std::optional<std::uint8_t> override_;
  std::vector<std::pair<key::Code, key::Code>> alerts_;
  key::Code last_key_ = 0;
  key::Code held_key_ = key::kNone;
  int choice_ = 0;
  bool insert_mode_ = false;
  std::optional<int> entry_start_;
  bool beeps_on_ = true;
  int active_line_ = 0, active_column_ = 1, active_width_ = 0;
};

}  // namespace veska
