// The number editor of N05 fields: the five digit places of the field's picture, one
// small handler per key from a key table; digits and space go to the digit handler, any
// other key beeps.
#include <algorithm>

#include "screen/fields.h"
#include "screen/fields_internal.h"

namespace veska {
namespace {

using editing::kStay;
using editing::Next;

struct NumberEditor {
  Screen& screen;
  FieldState& f;
  const int places;
  const std::string original;  // the variable's number through the picture
  std::string digits = original;
  int cursor = start_place();
  bool typed_in_visit = false;  // a digit was typed since the visit (or Esc) began
  int sign = 1;                 // -1 when the number ends forward made negative

  // The leftmost place in overwrite mode, the rightmost in insert mode.
  int start_place() const { return screen.insert_mode() ? places - 1 : 0; }
  Next Beep() {
    screen.Beep();
    return kStay;
  }
};

// Overwrite mode: over the digit under the cursor, moving on to the next place. Insert
// mode: the first digit of a visit clears the field, each one enters at the right.
Next TypeDigit(NumberEditor& e, char digit) {
  if (!e.screen.insert_mode()) {
    e.digits[static_cast<std::size_t>(e.cursor)] = digit;
    e.cursor = std::min(e.cursor + 1, e.places - 1);
  } else {
    if (!e.typed_in_visit) e.digits.assign(static_cast<std::size_t>(e.places), '0');
    if (e.digits[0] != '0') {
      e.screen.Beep();
    } else {
      e.digits.erase(0, 1);
      e.digits.push_back(digit);
    }
  }
  e.typed_in_visit = true;
  return kStay;
}

// The default handler: a digit, or a space as 0; any other key beeps.
Next TypeDigitOrBeep(NumberEditor& e, key::Code code) {
  if (code >= '0' && code <= '9') return TypeDigit(e, static_cast<char>(code));
  if (code == ' ') return TypeDigit(e, '0');
  return e.Beep();
}

Next EndForward(NumberEditor&) { return EditEnd::kForward; }

Next EndForwardNegative(NumberEditor& e) {
  e.sign = -1;
  return EditEnd::kForward;
}

// Esc: undoes this visit's changes, or ends back when there are none.
Next RestoreOrEndBack(NumberEditor& e) {
  if (e.digits == e.original) return EditEnd::kBack;
  e.digits = e.original;
  e.cursor = e.start_place();
  e.typed_in_visit = false;
  return kStay;
}

Next RestoreAndEndBack(NumberEditor& e) {
  e.digits = e.original;
  return EditEnd::kBack;
}

// Left and Right also switch to overwrite mode.
Next MovePlace(NumberEditor& e, int step) {
  int to = e.cursor + step;
  if (to < 0 || to >= e.places) {
    e.screen.Beep();
  } else {
    e.cursor = to;
  }
  e.screen.set_insert_mode(false);
  return kStay;
}
Next PlaceLeft(NumberEditor& e) { return MovePlace(e, -1); }
Next PlaceRight(NumberEditor& e) { return MovePlace(e, 1); }

Next ToStartPlace(NumberEditor& e) {
  e.cursor = e.start_place();
  return kStay;
}

Next SwitchInsertMode(NumberEditor& e) {
  e.screen.set_insert_mode(!e.screen.insert_mode());
  return ToStartPlace(e);
}

Next ClearAll(NumberEditor& e) {
  e.digits.assign(static_cast<std::size_t>(e.places), '0');
  return kStay;
}

Next ClearToEnd(NumberEditor& e) {
  std::fill(e.digits.begin() + e.cursor, e.digits.end(), '0');
  return kStay;
}

// Keys without a row here go to TypeDigitOrBeep.
constexpr editing::KeyHandler<NumberEditor> kNumberKeys[] = {
    {key::kEnter, EndForward},
    {key::kDown, EndForward},
    {'+', EndForward},
    {key::kPadPlus, EndForward},
    {'-', EndForwardNegative},
    {key::kPadMinus, EndForwardNegative},
    {key::kEsc, RestoreOrEndBack},
    {key::kUp, RestoreAndEndBack},
    {key::kLeft, PlaceLeft},
    {key::kRight, PlaceRight},
    {key::kHome, ToStartPlace},
    {key::kIns, SwitchInsertMode},
    {key::kCtrlHome, ClearAll},
    {key::kCtrlEnd, ClearToEnd},
};

Next HandleNumberKey(NumberEditor& e, key::Code code) {
  e.sign = 1;
  auto handle = editing::HandlerOf(kNumberKeys, code);
  return handle != nullptr ? handle(e) : TypeDigitOrBeep(e, code);
}

EditEnd ShowDigits(NumberEditor& e, std::uint8_t attr, EditEnd how = EditEnd::kForward) {
  e.f.shown = e.digits;
  editing::DrawEntryText(e.screen, e.f, attr);
  return how;
}

}  // namespace

EditEnd RunNumberEditor(Screen& screen, int field) {
  FieldState& f = screen.field(field);
  std::span<std::uint8_t> var = editing::VariableOf(screen, f);
  NumberEditor e{.screen = screen,
                 .f = f,
                 .places = f.picture.width,
                 .original = FormatNumber(ParseNumber(var), f.picture.width)};
  f.scroll = 0;
  screen.SetActivePosition(f.line, f.column, f.width);
  key::Code pending = screen.complete_all() ? key::kEnter : key::kNone;
  for (;;) {
    ShowDigits(e, f.selected);
    screen.SetCursor(f.line, f.column + e.cursor);
    key::Code code = pending != key::kNone ? pending : screen.ReadFieldKey();
    pending = key::kNone;
    if (screen.IsAlerted(code)) {
      screen.SetChoice(0);
      return ShowDigits(e, f.normal, EditEnd::kAlerted);
    }
    Next next = HandleNumberKey(e, code);
    if (next == kStay) continue;
    if (*next == EditEnd::kBack) return ShowDigits(e, f.normal, EditEnd::kBack);
    long value =
        ParseNumber({reinterpret_cast<const std::uint8_t*>(e.digits.data()), e.digits.size()});
    if ((f.options & kRequired) != 0 && value == 0) {
      pending = editing::RefuseEmpty(screen, f);
      continue;
    }
    editing::Store(var, FormatNumber(e.sign * value, static_cast<int>(var.size())));
    e.digits = FormatNumber(e.sign * value, e.places);
    return ShowDigits(e, f.normal);
  }
}

}  // namespace veska
