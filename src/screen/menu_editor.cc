// The menu editor: a bar over the current item, moved by one small handler per key from
// a key table; any key without a handler is a hot key. Items whose cells hold only spaces
// cannot be selected and every movement passes them.
#include "screen/fields.h"
#include "screen/fields_internal.h"

namespace veska {
namespace {

using editing::kStay;
using editing::Next;

bool Selectable(Screen& screen, const MenuItemState& m) {
  for (std::size_t k = 0; k < m.value.size(); ++k) {
    int column = m.column + static_cast<int>(k);
    if (m.line < 1 || m.line > kScreenLines || column < 1 || column > kScreenColumns) continue;
    if (screen.grid().at(m.line, column).ch != ' ') return true;
  }
  return false;
}

void PaintItem(Screen& screen, const MenuItemState& m, std::uint8_t attr) {
  screen.Recolour(m.line, m.column, 1, static_cast<int>(m.value.size()), attr);
}

struct MenuEditor {
  Screen& screen;
  const int field;
  FieldState& f;
  std::vector<MenuItemState>& items = f.menu;
  const int n = static_cast<int>(items.size());
  const std::span<std::uint8_t> var;
  const bool wrapping = (f.options & kWrapping) != 0;
  const bool has_picture = f.picture.kind != Picture::Kind::kNone;
  int current = 0;  // index of the item under the bar

  const MenuItemState& item(int i) const { return items[static_cast<std::size_t>(i)]; }
  bool selectable(int i) const { return i >= 0 && i < n && Selectable(screen, item(i)); }

  // The first selectable item from `from` in steps of `step`, or -1.
  int Scan(int from, int step) const {
    for (int i = from; i >= 0 && i < n; i += step) {
      if (selectable(i)) return i;
    }
    return -1;
  }

  // The neighbour of `from` in one direction, past items that are not selectable, or -1.
  int Follow(int from, int Neighbours::*direction) const {
    int i = item(from).neighbours.*direction;
    for (int steps = 0; i >= 0 && i != from && !selectable(i) && steps < n; ++steps) {
      i = item(i).neighbours.*direction;
    }
    return selectable(i) && i != from ? i : -1;
  }

  // Takes the bar off and ends `how`; `choose` stores the current item as the choice.
  EditEnd End(EditEnd how, bool choose) {
    const MenuItemState& m = item(current);
    PaintItem(screen, m, m.normal);
    screen.SetActivePosition(m.line, m.column, static_cast<int>(m.value.size()));
    screen.SetChoice(choose ? current + 1 : 0);
    if (choose) editing::Store(var, m.value);
    if (has_picture) DrawFieldFromVariable(screen, field);
    return how;
  }

  // Goes to `to` when there is one.
  Next GoTo(int to) {
    if (to >= 0) current = to;
    return kStay;
  }
};

// The starting item: the first whose value (padded to the variable's length) equals the
// variable, else the first; when that one cannot be selected, the nearest after it that
// can, else the nearest before it; -1 when none can.
int StartingItem(const MenuEditor& e) {
  int start = 0;
  for (int i = 0; i < e.n; ++i) {
    std::string value = e.item(i).value;
    value.resize(e.var.size(), ' ');
    if (value == editing::TextOf(e.var)) {
      start = i;
      break;
    }
  }
  if (e.selectable(start)) return start;
  return e.Scan(start, 1) >= 0 ? e.Scan(start, 1) : e.Scan(start, -1);
}

Next Choose(MenuEditor& e) { return e.End(EditEnd::kForward, true); }

Next EndBackUnchosen(MenuEditor& e) { return e.End(EditEnd::kBack, false); }

Next GoUp(MenuEditor& e) {
  int to = e.Follow(e.current, &Neighbours::up);
  return to < 0 ? EndBackUnchosen(e) : e.GoTo(to);
}

// Nothing below: a wrapping menu chooses the current item, any other ends unchosen.
Next GoDown(MenuEditor& e) {
  int to = e.Follow(e.current, &Neighbours::down);
  return to < 0 ? e.End(EditEnd::kForward, e.wrapping) : e.GoTo(to);
}

// Nothing that way: as far as possible the other way.
Next GoSideways(MenuEditor& e, int Neighbours::*way, int Neighbours::*back) {
  int to = e.Follow(e.current, way);
  if (to < 0) {
    for (int i = e.Follow(e.current, back), steps = 0; i >= 0 && steps < e.n;
         i = e.Follow(i, back), ++steps) {
      if (i == e.current) break;
      to = i;
    }
  }
  return e.GoTo(to);
}
Next GoLeft(MenuEditor& e) { return GoSideways(e, &Neighbours::left, &Neighbours::right); }
Next GoRight(MenuEditor& e) { return GoSideways(e, &Neighbours::right, &Neighbours::left); }

Next GoFirst(MenuEditor& e) { return e.GoTo(e.Scan(0, 1)); }
Next GoLast(MenuEditor& e) { return e.GoTo(e.Scan(e.n - 1, -1)); }

// Past the last item a menu that does not wrap ends forward without choosing, leaving
// the active position where it was.
Next GoNextInOrder(MenuEditor& e) {
  int to = e.Scan(e.current + 1, 1);
  if (to < 0 && e.wrapping) to = e.Scan(0, 1);
  if (to >= 0) return e.GoTo(to);
  e.screen.SetChoice(0);
  PaintItem(e.screen, e.item(e.current), e.item(e.current).normal);
  if (e.has_picture) DrawFieldFromVariable(e.screen, e.field);
  return EditEnd::kForward;
}

Next GoPreviousInOrder(MenuEditor& e) {
  int to = e.Scan(e.current - 1, -1);
  if (to < 0 && e.wrapping) to = e.Scan(e.n - 1, -1);
  return to < 0 ? EndBackUnchosen(e) : e.GoTo(to);
}

// The default handler: the key's low byte as a hot key, searched cyclically after the
// current item among values that do not start with a space, in upper case.
Next HotKey(MenuEditor& e, key::Code code) {
  const std::uint8_t wanted = editing::ToUpper(static_cast<std::uint8_t>(code & 0xff));
  for (int step = 1; step < e.n; ++step) {
    int i = (e.current + step) % e.n;
    const std::string& value = e.item(i).value;
    if (value.empty() || value[0] == ' ' || !e.selectable(i)) continue;
    if (editing::ToUpper(static_cast<std::uint8_t>(value[0])) == wanted) return e.GoTo(i);
  }
  e.screen.Beep();
  return kStay;
}

// Keys without a row here are hot keys.
constexpr editing::KeyHandler<MenuEditor> kMenuKeys[] = {
    {key::kEnter, Choose},      {key::kEsc, EndBackUnchosen},
    {key::kUp, GoUp},           {key::kDown, GoDown},
    {key::kLeft, GoLeft},       {key::kRight, GoRight},
    {key::kHome, GoFirst},      {key::kEnd, GoLast},
    {key::kTab, GoNextInOrder}, {key::kShiftTab, GoPreviousInOrder},
};

}  // namespace

std::vector<key::Code> MenuEditorKeys() {
  std::vector<key::Code> codes;
  for (const auto& row : kMenuKeys) codes.push_back(row.code);
  return codes;
}

EditEnd RunMenuEditor(Screen& screen, int field) {
  FieldState& f = screen.field(field);
  MenuEditor e{.screen = screen, .field = field, .f = f, .var = editing::VariableOf(screen, f)};
  e.current = StartingItem(e);
  if (e.current < 0) {
    screen.SetChoice(0);
    return EditEnd::kForward;
  }
  if (e.has_picture) screen.Recolour(f.line, f.column, 1, f.picture.width, f.selected);
  screen.HideCursor();
  if (screen.complete_all()) return e.End(EditEnd::kForward, true);
  for (;;) {
    const MenuItemState& m = e.item(e.current);
    PaintItem(screen, m, m.selected);
    key::Code code = screen.ReadFieldKey();
    PaintItem(screen, m, m.normal);
    if (screen.IsAlerted(code)) return e.End(EditEnd::kAlerted, false);
    auto handle = editing::HandlerOf(kMenuKeys, code);
    Next next = handle != nullptr ? handle(e) : HotKey(e, code);
    if (next != kStay) return *next;
  }
}

}  // namespace veska
