/*
 * Keeps a grid of character cells with a stack of windows over it, and reads the keys for the
 * field editors. Open saves the cells a window will cover, paints it from its description and
 * builds its fields; destroying the returned Window puts the cells back. Drawing changes just the
 * grid, which reaches the terminal through Present, called before each wait for a key. Screen
 * positions and field numbers start at 1. The override colour from SetColour applies to windows
 * opened, areas cleared and texts shown while it is set, and the active position decides where the
 * next window goes.
 */
#include "screen/screen.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "screen/fields.h"

namespace veska {
namespace {

// No key for 10920 timer ticks (about ten minutes) blanks the screen.
constexpr std::int64_t kIdleBlankTicks = 10920;
// Alert ranges beyond this number are dropped without an error.
constexpr std::size_t kMaxAlerts = 16;

// Calls `fn(index, item, line, column)` for every placement of every item, in
// description order: once for a plain item, once per repetition inside a repeat group.
template <typename Fn>
void ForEachPlacement(const ScreenDesc& desc, Fn fn) {
  // The fifth argument of `fn` is the repetition number, counted from 1. The repeat item itself is
  // not passed on; it just supplies the counts and steps for the group_size items after it.
  const std::vector<Item>& items = desc.items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    if (item.kind != ItemKind::kRepeat) {
      fn(i, item, item.line, item.column, 1);
      continue;
    }
    // A group that claims more items than the description has ends with the last one.
    std::size_t end = std::min(items.size(), i + 1 + static_cast<std::size_t>(item.group_size));
    int count = std::max(item.down, 1) * std::max(item.across, 1);
    for (std::size_t g = i + 1; g < end; ++g) {
      // Repetitions run down first, then across. With down 3, across 2, line_step 1 and
      // column_step 20, k = 4 gives line + 1 and column + 20, passed as repetition 5.
      for (int k = 0; k < count; ++k) {
        int line = items[g].line + (k % std::max(item.down, 1)) * item.line_step;
        int column = items[g].column + (k / std::max(item.down, 1)) * item.column_step;
        fn(g, items[g], line, column, k + 1);
      }
    }
    // The group has been handled; the loop's own increment then moves on to the item after it.
    i = end - 1;
  }
}

// A positive menu_items is taken as it stands; otherwise the unbroken run of menu items right
// after the menu is counted, so any other kind of item in between ends the count.
int MenuItemCount(const std::vector<Item>& items, std::size_t menu) {
  if (items[menu].menu_items > 0) return items[menu].menu_items;
  int count = 0;
  for (std::size_t j = menu + 1; j < items.size() && items[j].kind == ItemKind::kMenuItem; ++j) {
    ++count;
  }
  return count;
}

// The kinds that get a FieldState, and with it a field number in the order of the description.
bool IsField(ItemKind kind) {
  return kind == ItemKind::kEntry || kind == ItemKind::kMenu || kind == ItemKind::kPause ||
         kind == ItemKind::kListBar;
}

// The state of the field that item `index` places at (line, column).
FieldState NewField(const Item& item, std::size_t index, int line, int column, std::uint8_t normal,
                    std::uint8_t selected, const Variables& vars) {
  FieldState f;
  f.item = index;
  f.kind = item.kind;
  f.picture = item.picture;
  f.options = item.options;
  f.line = line;
  f.column = column;
  f.width = item.picture.width;
  f.normal = normal;
  f.selected = selected;
  f.var = item.var;
  // Stays 0 when the item has no variable or its index is out of range, which leaves a text entry
  // with an empty `shown`.
  std::size_t var_length = 0;
  if (item.var >= 0 && static_cast<std::size_t>(item.var) < vars.size()) {
    var_length = vars[static_cast<std::size_t>(item.var)].size();
  }
  // A list bar takes its size from the item's lines and columns, not from a picture.
  if (item.kind == ItemKind::kListBar) {
    f.height = item.lines;
    f.width = item.columns;
  }
  // A number entry holds as many characters as its picture, a text entry as many as its variable,
  // which can differ from the visible width.
  if (item.kind == ItemKind::kEntry && item.picture.kind == Picture::Kind::kNumber) {
    f.shown = std::string(static_cast<std::size_t>(item.picture.width), ' ');
  } else if (item.kind == ItemKind::kEntry) {
    f.shown = std::string(std::max<std::size_t>(var_length, 0), ' ');
  }
  return f;
}

// Gives every menu item its neighbours for the arrow keys, and a menu without a picture
// the place and width of its first item.
void LinkMenuItems(WindowState& w) {
  // Needs the menus already filled by DrawItemsAndFields. `places` is built in the order of
  // f.menu, so the neighbour indices can be used on f.menu directly.
  for (FieldState& f : w.fields) {
    if (f.kind != ItemKind::kMenu) continue;
    std::vector<MenuItemPlace> places;
    for (const MenuItemState& m : f.menu) {
      places.push_back({m.line, m.column, static_cast<int>(m.value.size())});
    }
    std::vector<Neighbours> n = ComputeNeighbours(places, (f.options & kWrapping) != 0);
    for (std::size_t k = 0; k < f.menu.size(); ++k) f.menu[k].neighbours = n[k];
    if (f.picture.kind == Picture::Kind::kNone && !f.menu.empty()) {
      f.line = f.menu.front().line;
      f.column = f.menu.front().column;
      f.width = static_cast<int>(f.menu.front().value.size());
    }
  }
}

}  // namespace

Window::Window(Window&& other) noexcept : screen_(other.screen_), depth_(other.depth_) {
  // The moved-from handle must lose its screen, or its destructor would close the window that the
  // new handle now owns.
  other.screen_ = nullptr;
}

Window::~Window() {
  // Also closes any windows still open above this one, since CloseTop cuts the stack down to the
  // given depth.
  if (screen_ != nullptr) screen_->CloseTop(depth_);
}

Screen::Screen(Terminal& terminal, Clock& clock) : terminal_(terminal), clock_(clock) {}

WindowState& Screen::top() {
  if (windows_.empty()) throw std::logic_error("no window is open");
  return *windows_.back();
}

ScreenPosition Screen::PlaceBeside(int r, int c, int w, int lines, int columns) {
  ScreenPosition p;
  if (r + lines <= kScreenLines) {
    p.line = r + 1;
  } else if (lines < r) {
    p.line = r - lines;
  } else {
    p.line = (kScreenLines - lines) / 2 + 1;
  }
  // To the right of the field if it fits, else ending in the field's first column, else centred.
  // On 80 columns, with c = 70, w = 5 and 20 columns, 94 is too far, so the window covers 51 to
  // 70.
  if (c + w + columns - 1 <= kScreenColumns) {
    p.column = c + w;
  } else if (c < columns) {
    p.column = (kScreenColumns - columns) / 2 + 1;
  } else {
    p.column = c - columns + 1;
  }
  // The window must lie wholly on the screen.
  p.line = std::clamp(p.line, 1, kScreenLines - lines + 1);
  // std::clamp needs a low bound no greater than the high one, so the size must not exceed the
  // screen; Open limits it before calling.
  p.column = std::clamp(p.column, 1, kScreenColumns - columns + 1);
  return p;
}

// The field editor calls this before reading keys, so that a window opened meanwhile without a
// position of its own appears beside the field.
void Screen::SetActivePosition(int line, int column, int width) {
  active_line_ = line;
  active_column_ = column;
  active_width_ = width;
}

// Cells off the screen are skipped, so callers may draw texts that run past an edge.
void Screen::Put(int line, int column, std::uint8_t ch, std::uint8_t attr) {
  if (line < 1 || line > kScreenLines || column < 1 || column > kScreenColumns) return;
  grid_.at(line, column) = Cell{ch, attr};
}

void Screen::Recolour(int line, int column, int lines, int columns, std::uint8_t attr) {
  for (int l = line; l < line + lines; ++l) {
    for (int c = column; c < column + columns; ++c) {
      if (l >= 1 && l <= kScreenLines && c >= 1 && c <= kScreenColumns) grid_.at(l, c).attr = attr;
    }
  }
}

// A screen colour is read from the grid at the moment of the call, so the result depends on what
// has been painted by then. Bright and blink are set before the reversal, which therefore works on
// the complete attribute: 0x17 with both becomes 0x9F first.
std::uint8_t Screen::ResolveColour(const Colour& colour, int line, int column) const {
  std::uint8_t a = colour.attr;
  if (colour.screen) {
    int l = std::clamp(line, 1, kScreenLines), c = std::clamp(column, 1, kScreenColumns);
    a = grid_.at(l, c).attr;
  }
  if (colour.bright) a |= 0x08;
  if (colour.blink) a |= 0x80;
  if (colour.reverse) a = ReverseAttr(a);
  return a;
}

std::uint8_t Screen::ResolveSelected(const SelectedColour& s, std::uint8_t normal, int line,
                                     int column) const {
  return s.reverse_of_normal ? ReverseAttr(normal) : ResolveColour(s.own, line, column);
}

// The window keeps a pointer to `desc`, so the description must outlive it.
Window Screen::Open(const ScreenDesc& desc, Variables vars, ListBarEditor* list_bar) {
  auto w = std::make_unique<WindowState>();
  w->desc = &desc;
  w->vars = std::move(vars);
  w->list_bar = list_bar;
  w->lines = std::clamp(desc.lines, 1, kScreenLines);
  w->columns = std::clamp(desc.columns, 1, kScreenColumns);
  // A fixed position goes through the same placement: line - 1 and width 0 make PlaceBeside return
  // exactly the given line and column when the window fits there.
  ScreenPosition place =
      desc.position
          ? PlaceBeside(desc.position->line - 1, desc.position->column, 0, w->lines, w->columns)
          : PlaceBeside(active_line_, active_column_, active_width_, w->lines, w->columns);
  w->line = place.line;
  w->column = place.column;
  // The cells are saved line by line before anything is drawn; CloseTop reads them back in the
  // same order.
  w->saved.reserve(static_cast<std::size_t>(w->lines * w->columns));
  for (int l = 0; l < w->lines; ++l) {
    for (int c = 0; c < w->columns; ++c) w->saved.push_back(grid_.at(w->line + l, w->column + c));
  }
  DrawOpenedWindow(*w);
  windows_.push_back(std::move(w));
  last_key_ = 0;
  return Window(this, windows_.size() - 1);
}

// The order matters: colours taken from the screen must see the painted areas but not the texts,
// and menu items can be linked once they exist. The window is passed in because it is not on the
// stack yet, so top() would not find it.
void Screen::DrawOpenedWindow(WindowState& w) {
  PaintOpenedWindow(w);
  // Resolve all colours before anything else is drawn over the painted window.
  const ResolvedColours colours = ResolvePlacementColours(w);
  DrawItemsAndFields(w, colours);
  LinkMenuItems(w);
  w.current_field = 1;
  w.last_completed = 0;
  w.complete_all = false;
}

// Fills the window with its colour, then the painted areas: screen colours of the other
// items are taken from the result.
void Screen::PaintOpenedWindow(const WindowState& w) {
  const ScreenDesc& desc = *w.desc;
  const int top_line = w.line - 1, left_column = w.column - 1;
  for (int l = 0; l < w.lines; ++l) {
    for (int c = 0; c < w.columns; ++c) {
      grid_.at(w.line + l, w.column + c) = Cell{' ', override_.value_or(desc.colour)};
    }
  }
  ForEachPlacement(desc, [&](std::size_t, const Item& item, int line, int column, int) {
    if (item.kind != ItemKind::kPaint) return;
    int sl = top_line + line, sc = left_column + column;
    // Areas are painted in description order, so one with a screen colour picks up what an earlier
    // area left at its first cell.
    std::uint8_t attr = override_.value_or(ResolveColour(item.colour, sl, sc));
    for (int l = sl; l < sl + item.lines; ++l) {
      for (int c = sc; c < sc + item.columns; ++c) {
        if (l < 1 || l > kScreenLines || c < 1 || c > kScreenColumns) continue;
        Cell& cell = grid_.at(l, c);
        cell.attr = attr;
        if (!item.keep_characters) cell.ch = ' ';
      }
    }
  });
}

Screen::ResolvedColours Screen::ResolvePlacementColours(const WindowState& w) const {
  const ScreenDesc& desc = *w.desc;
  const int top_line = w.line - 1, left_column = w.column - 1;
  // Indexed by item, then by repetition - 1. DrawItemsAndFields walks the placements in the same
  // way and relies on this layout.
  ResolvedColours resolved(desc.items.size());
  ForEachPlacement(desc, [&](std::size_t i, const Item& item, int line, int column, int) {
    int sl = top_line + line, sc = left_column + column;
    ResolvedColour r;
    r.normal = ResolveColour(item.colour, sl, sc);
    r.selected = ResolveSelected(item.selected, r.normal, sl, sc);
    // Applied after the selected colour is worked out, so an override changes the normal colour
    // and leaves the selected one as described.
    if (override_) r.normal = *override_;
    resolved[i].push_back(r);
  });
  return resolved;
}

// Draws the texts, display fields and menu items, and sets up the window's fields and
// the items of its menus.
void Screen::DrawItemsAndFields(WindowState& w, const ResolvedColours& colours) {
  const ScreenDesc& desc = *w.desc;
  const int top_line = w.line - 1, left_column = w.column - 1;
  // Holds that index plus one, so that 0 can mean that no menu is collecting items.
  std::size_t field_menu = 0;  // index into w.fields of the menu the next items belong to
  ForEachPlacement(desc, [&](std::size_t i, const Item& item, int line, int column, int rep) {
    int sl = top_line + line, sc = left_column + column;
    const ResolvedColour& r = colours[i][static_cast<std::size_t>(rep - 1)];
    switch (item.kind) {
      case ItemKind::kText:
        for (std::size_t k = 0; k < item.text.size(); ++k) {
          auto ch = static_cast<std::uint8_t>(item.text[k]);
          // A zero byte leaves its cell as it is but still takes up a column.
          if (ch != 0x00) Put(sl, sc + static_cast<int>(k), ch, r.normal);
        }
        break;
      case ItemKind::kDisplayText:
      case ItemKind::kDisplayNumber: {
        int width = item.kind == ItemKind::kDisplayNumber ? item.picture.width : item.width;
        for (int k = 0; k < width; ++k) Put(sl, sc + k, ' ', r.normal);
        DisplayState* d = nullptr;
        // Repetitions of a display field share one state, found by name. Its width and colour come
        // from the first placement, and `places` grows in repetition order, which is how
        // WriteDisplay finds repetition n at n - 1.
        for (DisplayState& existing : w.displays) {
          if (existing.name == item.name) d = &existing;
        }
        if (d == nullptr) {
          w.displays.push_back(DisplayState{item.name, item.kind, item.var, {}, width, r.normal});
          d = &w.displays.back();
        }
        d->places.emplace_back(sl, sc);
        break;
      }
      case ItemKind::kMenuItem: {
        for (std::size_t k = 0; k < item.text.size(); ++k) {
          Put(sl, sc + static_cast<int>(k), static_cast<std::uint8_t>(item.text[k]), r.normal);
        }
        // Later repetitions of a menu item are drawn but cannot be chosen.
        if (field_menu > 0 && rep == 1) {
          MenuItemState m;
          m.line = sl;
          m.column = sc;
          m.value = item.text;
          m.normal = r.normal;
          m.selected = r.selected;
          w.fields[field_menu - 1].menu.push_back(std::move(m));
        }
        break;
      }
      default:
        break;
    }
    // A field inside a repeat group becomes one field, at its first placement.
    if (!IsField(item.kind) || rep != 1) return;
    FieldState f = NewField(item, i, sl, sc, r.normal, r.selected, w.vars);
    if (item.kind == ItemKind::kEntry || item.kind == ItemKind::kMenu) {
      for (int k = 0; k < f.width; ++k) Put(sl, sc + k, ' ', r.normal);
    }
    w.fields.push_back(std::move(f));
    // A menu collects items until the next field begins; texts and display fields in between do
    // not end it.
    field_menu = item.kind == ItemKind::kMenu ? w.fields.size() : 0;
    if (item.kind == ItemKind::kMenu && MenuItemCount(desc.items, i) == 0) field_menu = 0;
  });
}

// Windows go from the newest down, because each one saved the cells as the windows below had left
// them. With 3 open, depth 1 closes two; a depth at or above the stack size does nothing.
void Screen::CloseTop(std::size_t depth) {
  while (windows_.size() > depth) {
    WindowState& w = *windows_.back();
    std::size_t k = 0;
    for (int l = 0; l < w.lines; ++l) {
      for (int c = 0; c < w.columns; ++c) grid_.at(w.line + l, w.column + c) = w.saved[k++];
    }
    windows_.pop_back();
  }
}

void Screen::SetCursor(int line, int column) {
  cursor_.visible = true;
  cursor_.line = std::clamp(line, 1, kScreenLines);
  cursor_.column = std::clamp(column, 1, kScreenColumns);
}

void Screen::HideCursor() { cursor_.visible = false; }

void Screen::SetColour(int foreground, int background) {
  // Foregrounds 16 to 31 are the colours 0 to 15 with blinking. Foreground 30 on background 1
  // gives 0x0E, 0x10 and 0x80, together 0x9E.
  int fg = foreground & 31;
  auto attr =
      static_cast<std::uint8_t>((fg & 15) | ((background & 7) << 4) | (fg >= 16 ? 0x80 : 0));
  override_ = attr;
}

void Screen::ClearColour() { override_.reset(); }

void Screen::ClearArea(std::optional<int> line, std::optional<int> column, std::optional<int> lines,
                       std::optional<int> columns) {
  int l0 = line.value_or(1), c0 = column.value_or(1);
  int n_lines = lines.value_or(kScreenLines - l0 + 1);
  int n_columns = columns.value_or(kScreenColumns - c0 + 1);
  for (int l = l0; l < l0 + n_lines; ++l) {
    for (int c = c0; c < c0 + n_columns; ++c) {
      if (l < 1 || l > kScreenLines || c < 1 || c > kScreenColumns) continue;
      Cell& cell = grid_.at(l, c);
      cell.ch = ' ';
      if (override_) cell.attr = *override_;
    }
  }
}

// Each byte fills one cell. The cell's colour stays unless an override is set.
void Screen::ShowText(int line, int column, std::string_view cp866) {
  for (std::size_t k = 0; k < cp866.size(); ++k) {
    int c = column + static_cast<int>(k);
    if (line < 1 || line > kScreenLines || c < 1 || c > kScreenColumns) continue;
    Cell& cell = grid_.at(line, c);
    cell.ch = static_cast<std::uint8_t>(cp866[k]);
    if (override_) cell.attr = *override_;
  }
}

void Screen::ScrollArea(int line, int column, int lines, int columns, int count) {
  // A positive count moves the contents up, a negative one down. Zero or a count beyond the screen
  // height in either direction becomes 1, that is, one line up.
  if (count == 0 || count > kScreenLines || count < -kScreenLines) count = 1;
  int l0 = std::max(line, 1), l1 = std::min(line + lines - 1, kScreenLines);
  int c0 = std::max(column, 1), c1 = std::min(column + columns - 1, kScreenColumns);
  if (l0 > l1 || c0 > c1) return;
  auto blank_line = [&](int l) {
    for (int c = c0; c <= c1; ++c) {
      grid_.at(l, c).ch = ' ';
      if (override_) grid_.at(l, c).attr = *override_;
    }
  };
  if (count > 0) {
    for (int l = l0; l <= l1; ++l) {
      if (l + count <= l1) {
        for (int c = c0; c <= c1; ++c) grid_.at(l, c) = grid_.at(l + count, c);
      } else {
        blank_line(l);
      }
    }
  } else {
    int n = -count;
    // Moving down needs the reverse order, from the bottom, for the same reason.
    for (int l = l1; l >= l0; --l) {
      if (l - n >= l0) {
        for (int c = c0; c <= c1; ++c) grid_.at(l, c) = grid_.at(l - n, c);
      } else {
        blank_line(l);
      }
    }
  }
}

// Without arguments the list is emptied; the other forms add a key or an inclusive range of keys
// to it.
void Screen::Alert() { alerts_.clear(); }
void Screen::Alert(key::Code code) { Alert(code, code); }
void Screen::Alert(key::Code lowest, key::Code highest) {
  if (alerts_.size() < kMaxAlerts) alerts_.emplace_back(lowest, highest);
}
bool Screen::IsAlerted(key::Code code) const {
  for (const auto& [low, high] : alerts_) {
    if (code >= low && code <= high) return true;
  }
  return false;
}

key::Code Screen::LastKey() {
  CheckBreak();
  return last_key_;
}

// Gives the field last completed, not the one selected next, and 0 when no window is open.
int Screen::CurrentField() {
  CheckBreak();
  return windows_.empty() ? 0 : top().last_completed;
}

int Screen::Choice() {
  CheckBreak();
  return choice_;
}

// A held key comes before the terminal's, as in WaitKey, and stays held until it is read.
key::Code Screen::PeekKey() { return held_key_ != key::kNone ? held_key_ : terminal_.PeekKey(); }

void Screen::Present() { terminal_.Present(grid_, cursor_); }

key::Code Screen::WaitKey() {
  const std::int64_t idle_limit = TicksToHundredths(kIdleBlankTicks);
  if (held_key_ != key::kNone) {
    Present();
    return std::exchange(held_key_, key::kNone);
  }
  for (;;) {
    Present();
    // kNone means that the idle limit ran out without a key.
    key::Code code = terminal_.ReadKey(idle_limit);
    if (code != key::kNone) return code;
    // Idle: blank the screen; the key that wakes it only brings the screen back.
    CellGrid blank;
    for (Cell& cell : blank.cells) cell = Cell{' ', 0x00};
    // The blank grid is separate and grid_ stays untouched, so the next Present brings the picture
    // back.
    terminal_.Present(blank, CursorState{});
    while (terminal_.ReadKey(-1) == key::kNone) {
    }
  }
}

key::Code Screen::ReadFieldKey() {
  for (;;) {
    last_key_ = WaitKey();
    // F1 is consumed here when the top window has help; otherwise it is returned like any other
    // key. After the help the loop waits for a fresh key, which replaces F1 in last_key_.
    if (last_key_ != key::kF1 || windows_.empty() || !top().help) return last_key_;
    ShowHelp();
  }
}

void Screen::ShowHelp() {
  // A copy: the help opens its own window on the stack while it runs.
  const std::function<void(Screen&)> help = top().help;
  // The help may move the cursor, set colours and change the active position, so all three are put
  // back for the editor that was interrupted.
  const CursorState cursor = cursor_;
  const std::optional<std::uint8_t> colour = override_;
  const int line = active_line_, column = active_column_, width = active_width_;
  override_.reset();  // the help window shows its own colours
  help(*this);
  cursor_ = cursor;
  override_ = colour;
  SetActivePosition(line, column, width);
}

key::Code Screen::ReadKey() { return ReadFieldKey(); }

void Screen::Select(int field) {
  WindowState& w = top();
  // Choosing the field just completed again turns off automatic completion; otherwise its editor
  // would be given Enter at once instead of waiting for the user.
  if (field == w.last_completed) w.complete_all = false;
  // One past the last field is allowed: with 4 fields, 9 becomes 5 and 0 becomes 1.
  w.current_field = std::clamp(field, 1, static_cast<int>(w.fields.size()) + 1);
}

// Counts from the last completed field, so a delta of 0 selects that field again and ends
// automatic completion.
void Screen::SelectRelative(int delta) { Select(top().last_completed + delta); }

void Screen::SelectCompleteAll() {
  // While this is set, the number editor acts as if Enter had been pressed on arrival.
  top().complete_all = true;
  last_key_ = 0;
}

void Screen::CopyToVariables(int first, int last) {
  WindowState& w = top();
  int count = static_cast<int>(w.fields.size());
  // 0 and 0 stand for all fields; other ranges are cut to the fields that exist.
  if (first == 0 && last == 0) last = count;
  for (int n = std::max(first, 1); n <= std::min(last, count); ++n) {
    FieldState& f = w.fields[static_cast<std::size_t>(n - 1)];
    if (f.kind != ItemKind::kEntry || f.pass_through()) continue;
    if (f.var < 0 || static_cast<std::size_t>(f.var) >= w.vars.size()) continue;
    std::span<std::uint8_t> var = w.vars[static_cast<std::size_t>(f.var)];
    std::string value = f.shown;
    if (f.picture.kind == Picture::Kind::kNumber) {
      // The number is formatted anew because the variable may be longer or shorter than the
      // field's picture.
      value = FormatNumber(
          ParseNumber({reinterpret_cast<const std::uint8_t*>(value.data()), value.size()}),
          static_cast<int>(var.size()));
    }
    // The whole variable is written: a short value is filled up with spaces, a long one is cut.
    for (std::size_t k = 0; k < var.size(); ++k) {
      var[k] = k < value.size() ? static_cast<std::uint8_t>(value[k]) : ' ';
    }
  }
}

void Screen::DisplayVariables(int first, int last) {
  WindowState& w = top();
  int count = static_cast<int>(w.fields.size());
  bool all = first == 0 && last == 0;
  if (all) last = count;
  for (int n = std::max(first, 1); n <= std::min(last, count); ++n) DrawFieldFromVariable(*this, n);
  // Display fields have no field number, so they are refreshed just when all fields are asked for.
  if (!all) return;
  for (DisplayState& d : w.displays) {
    if (d.var < 0 || static_cast<std::size_t>(d.var) >= w.vars.size()) continue;
    std::span<std::uint8_t> var = w.vars[static_cast<std::size_t>(d.var)];
    std::string value(var.begin(), var.end());
    if (d.kind == ItemKind::kDisplayNumber) {
      WriteDisplayNumber(d.name, ParseNumber(var));
    } else {
      WriteDisplay(d.name, value);
    }
  }
}

int Screen::FieldLine(int number) { return field(number).line; }
int Screen::FieldColumn(int number) { return field(number).column; }
int Screen::FieldHeight(int number) { return field(number).height; }
int Screen::FieldWidth(int number) { return field(number).width; }

DisplayState& Screen::display(int name) {
  for (DisplayState& d : top().displays) {
    if (d.name == name) return d;
  }
  throw std::logic_error("no display field of that name");
}

void Screen::WriteDisplay(int name, std::string_view cp866, int repetition) {
  DisplayState& d = display(name);
  // A repetition that does not exist is ignored here, whereas DisplayLine and DisplayColumn throw
  // through at().
  if (repetition < 1 || static_cast<std::size_t>(repetition) > d.places.size()) return;
  auto [line, column] = d.places[static_cast<std::size_t>(repetition - 1)];
  // Writes the full width, so that a shorter text wipes out the rest of the previous one.
  for (int k = 0; k < d.width; ++k) {
    auto ch = static_cast<std::size_t>(k) < cp866.size()
                  ? static_cast<std::uint8_t>(cp866[static_cast<std::size_t>(k)])
                  : std::uint8_t{' '};
    Put(line, column + k, ch, d.colour);
  }
}

void Screen::WriteDisplayNumber(int name, long value, int repetition) {
  WriteDisplay(name, FormatNumber(value, display(name).width), repetition);
}

int Screen::DisplayLine(int name, int repetition) {
  return display(name).places.at(static_cast<std::size_t>(repetition - 1)).first;
}
int Screen::DisplayColumn(int name, int repetition) {
  return display(name).places.at(static_cast<std::size_t>(repetition - 1)).second;
}
int Screen::DisplayWidth(int name) { return display(name).width; }

void Screen::Beep() {
  if (beeps_on_) terminal_.Bell();
}

void Screen::Beep(int frequency, int duration) {
  // The frequency also selects the action: below 0 turns beeps on or off by `duration`, 0 to 99
  // pauses for `duration` hundredths of a second, and 100 or more rings the bell. The pause works
  // even with beeps off.
  if (frequency < 0) {
    beeps_on_ = duration != 0;
  } else if (frequency < 100) {
    clock_.SleepHundredths(duration);
  } else if (beeps_on_) {
    // The terminal bell has no pitch or length; it does not hold up the keyboard.
    terminal_.Bell();
  }
}

}  // namespace veska
