// The entry editor of text pictures: one small handler per key, found in a key table;
// characters (and the keys typed as characters) go to the typing handler, any other key
// beeps. The loop around them draws, reads, and finishes the field when a handler ends it.
#include <algorithm>

#include "screen/fields.h"
#include "screen/fields_internal.h"

namespace veska {
namespace {

using editing::kStay;
using editing::Next;

// Where the entry editor stands: a copy of the variable's text (stored only when the
// field ends forward) and the cursor in it, from 0 to the text length (after the end).
struct EntryEditor {
  Screen& screen;
  FieldState& f;
  const std::string original;
  std::string text = original;
  int cursor = 0;
  const bool moves_on;             // Right or Tab past the end ends the field forward
  const bool continues;            // and typing past the end goes on in the next field
  const bool moves_back;           // Left or Backspace at the start go on in the field before
  key::Code carried = key::kNone;  // typed past either end, to be typed in the next field
  // When the line goes on in the next field: that field, its variable, and a copy of its
  // text that takes what insert mode pushes off this field's end (stored with this one).
  FieldState* next = nullptr;
  std::span<std::uint8_t> next_var{};
  std::string next_original{};
  std::string next_text{};

  int length() const { return static_cast<int>(text.size()); }
  bool changed() const { return text != original || next_text != next_original; }
  char& at(int position) { return text[static_cast<std::size_t>(position)]; }
  Next Beep() {
    screen.Beep();
    return kStay;
  }
};

// True when the field after `field` is a text entry field that starts on the same line
// right after it, so that the two read as one line: typing on past the end of this one
// goes on in that one. (The halves of a wording; a wording's second half is followed by
// the other wording or the affect menu, which typing must not reach.)
bool LineContinuesInNextField(Screen& screen, int field) {
  if (field >= screen.FieldCount()) return false;
  const FieldState& here = screen.field(field);
  const FieldState& next = screen.field(field + 1);
  return next.kind == ItemKind::kEntry && next.picture.kind == Picture::Kind::kText &&
         next.line == here.line && next.column == here.column + here.width;
}

void ShowNextField(EntryEditor& e) {
  e.next->shown = e.next_text;
  e.next->scroll = 0;
  editing::DrawEntryText(e.screen, *e.next, e.next->normal);
}

// Makes room for `inserted`, to go in at the cursor, by taking the last character off the end.
// A blank last character is padding and goes, except where the line goes on in the next
// field and the field becomes full: halves that are full join directly, so that space
// kept the words on either side apart and goes on to the start of the next field (when
// that holds text). A last character that is not blank goes on there too. False, with
// nothing changed, when the character has nowhere to go: the line is full.
bool MakeRoom(EntryEditor& e, char inserted) {
  const char pushed = e.text.back();
  const char new_last = e.cursor < e.length() - 1 ? e.text[e.text.size() - 2] : inserted;
  const bool next_blank =
      e.next == nullptr || e.next_text.find_first_not_of(' ') == std::string::npos;
  const bool goes_on = pushed != ' ' || (new_last != ' ' && !next_blank);
  if (goes_on) {
    if (e.next == nullptr || e.next_text.back() != ' ') return false;
    e.next_text.pop_back();
    e.next_text.insert(e.next_text.begin(), pushed);
    ShowNextField(e);
  }
  e.text.pop_back();
  return true;
}

// A character typed: over the character under the cursor (overwrite mode) or pushing the
// rest right (insert mode, see MakeRoom). Past the end it is carried into the next field
// when the line goes on there, else it beeps.
Next Type(EntryEditor& e, key::Code code, std::uint8_t typed) {
  if (e.cursor >= e.length()) {
    if (!e.continues) return e.Beep();
    e.carried = code;
    return EditEnd::kForward;
  }
  if (!e.screen.insert_mode()) {
    e.at(e.cursor++) = static_cast<char>(typed);
  } else if (!MakeRoom(e, static_cast<char>(typed))) {
    e.screen.Beep();
  } else {
    e.text.insert(e.text.begin() + e.cursor++, static_cast<char>(typed));
  }
  return kStay;
}

// The default handler: characters and the keys typed as one are typed, others beep.
Next TypeOrBeep(EntryEditor& e, key::Code code) {
  if (key::IsCharacter(code)) return Type(e, code, static_cast<std::uint8_t>(code));
  if (code == key::kPadPlus) return Type(e, code, '+');
  if (code == key::kPadMinus) return Type(e, code, '-');
  if (code == key::kShiftSpace) return Type(e, code, ' ');
  return e.Beep();
}

Next EndForward(EntryEditor&) { return EditEnd::kForward; }

// Puts this visit's text back, and the next field's text that insert mode pushed into.
void Restore(EntryEditor& e) {
  e.text = e.original;
  if (e.next != nullptr && e.next_text != e.next_original) {
    e.next_text = e.next_original;
    ShowNextField(e);
  }
}

// Esc: undoes this visit's changes, or ends back when there are none.
Next RestoreOrEndBack(EntryEditor& e) {
  if (!e.changed()) return EditEnd::kBack;
  Restore(e);
  e.cursor = 0;
  return kStay;
}

Next RestoreAndEndBack(EntryEditor& e) {
  Restore(e);
  return EditEnd::kBack;
}

// Left or Backspace at the first character of a field that continues the line of the
// one before: the key is carried back to the end of that field.
Next CarryBackOrBeep(EntryEditor& e, key::Code code) {
  if (!e.moves_back) return e.Beep();
  e.carried = code;
  return EditEnd::kBack;
}

Next CursorLeft(EntryEditor& e) {
  if (e.cursor == 0) return CarryBackOrBeep(e, key::kLeft);
  --e.cursor;
  return kStay;
}

Next CursorRight(EntryEditor& e) {
  if (e.cursor < e.length()) {
    ++e.cursor;
    return kStay;
  }
  return e.moves_on ? Next(EditEnd::kForward) : e.Beep();
}

// Home: to the start of the visible part, from there to the first character.
Next ToVisibleStartOrFirst(EntryEditor& e) {
  e.cursor = e.cursor != e.f.scroll ? e.f.scroll : 0;
  return kStay;
}

// End: after the last non-blank character; in a field scrolled sideways first to the end
// of the visible part.
Next ToVisibleEndOrAfterText(EntryEditor& e) {
  const int len = e.length();
  int last = len;
  while (last > 0 && e.at(last - 1) == ' ') --last;
  int visible_end = std::min(len, e.f.scroll + e.f.width) - 1;
  e.cursor = len > e.f.width && e.cursor < visible_end && last > visible_end ? visible_end : last;
  return kStay;
}

Next TabForward(EntryEditor& e) {
  const int stop = (e.cursor / 8 + 1) * 8;
  if (e.cursor >= e.length()) return e.Beep();
  if (stop < e.length()) {
    e.cursor = stop;
  } else if (e.moves_on) {
    return EditEnd::kForward;
  } else {
    e.cursor = e.length();
  }
  return kStay;
}

Next TabBack(EntryEditor& e) {
  if (e.cursor == 0) return e.Beep();
  e.cursor = (e.cursor - 1) / 8 * 8;
  return kStay;
}

Next DeleteBefore(EntryEditor& e) {
  if (e.cursor == 0) return CarryBackOrBeep(e, key::kBackspace);
  if (e.screen.insert_mode()) {
    e.text.erase(e.text.begin() + --e.cursor);
    e.text.push_back(' ');
  } else {
    e.at(--e.cursor) = ' ';
  }
  return kStay;
}

Next DeleteUnder(EntryEditor& e) {
  if (e.cursor >= e.length()) return e.Beep();
  e.text.erase(e.text.begin() + e.cursor);
  e.text.push_back(' ');
  return kStay;
}

Next SwitchInsertMode(EntryEditor& e) {
  e.screen.set_insert_mode(!e.screen.insert_mode());
  return kStay;
}

Next InsertSpace(EntryEditor& e) {
  if (e.cursor >= e.length() || !MakeRoom(e, ' ')) return e.Beep();
  e.text.insert(e.text.begin() + e.cursor, ' ');
  return kStay;
}

Next ClearAll(EntryEditor& e) {
  e.text.assign(e.text.size(), ' ');
  e.cursor = 0;
  return kStay;
}

Next ClearToEnd(EntryEditor& e) {
  std::fill(e.text.begin() + e.cursor, e.text.end(), ' ');
  return kStay;
}

Next WordLeft(EntryEditor& e) {
  while (e.cursor > 0 && e.at(e.cursor - 1) == ' ') --e.cursor;
  while (e.cursor > 0 && e.at(e.cursor - 1) != ' ') --e.cursor;
  return kStay;
}

Next WordRight(EntryEditor& e) {
  while (e.cursor < e.length() && e.at(e.cursor) != ' ') ++e.cursor;
  while (e.cursor < e.length() && e.at(e.cursor) == ' ') ++e.cursor;
  return kStay;
}

Next SwapCaseUnder(EntryEditor& e) {
  if (e.cursor >= e.length()) return e.Beep();
  char& c = e.at(e.cursor++);
  c = static_cast<char>(editing::SwapCase(static_cast<std::uint8_t>(c)));
  return kStay;
}

// Keys without a row here go to TypeOrBeep.
constexpr editing::KeyHandler<EntryEditor> kEntryKeys[] = {
    {key::kEnter, EndForward},
    {key::kDown, EndForward},
    {key::kEsc, RestoreOrEndBack},
    {key::kUp, RestoreAndEndBack},
    {key::kLeft, CursorLeft},
    {key::kRight, CursorRight},
    {key::kHome, ToVisibleStartOrFirst},
    {key::kEnd, ToVisibleEndOrAfterText},
    {key::kTab, TabForward},
    {key::kShiftTab, TabBack},
    {key::kBackspace, DeleteBefore},
    {key::kDel, DeleteUnder},
    {key::kIns, SwitchInsertMode},
    {key::kPadAsterisk, InsertSpace},
    {key::kCtrlHome, ClearAll},
    {key::kCtrlEnd, ClearToEnd},
    {key::kCtrlLeft, WordLeft},
    {key::kCtrlRight, WordRight},
    {key::kCtrlBackslash, SwapCaseUnder},
};

Next HandleEntryKey(EntryEditor& e, key::Code code) {
  e.carried = key::kNone;
  auto handle = editing::HandlerOf(kEntryKeys, code);
  return handle != nullptr ? handle(e) : TypeOrBeep(e, code);
}

void ShowEditing(EntryEditor& e) {
  FieldState& f = e.f;
  f.shown = e.text;
  int visible_last = f.scroll + f.width - 1;
  if (e.cursor < f.scroll) f.scroll = e.cursor;
  if (e.cursor > visible_last) f.scroll = e.cursor - f.width + 1;
  f.scroll = std::clamp(f.scroll, 0, std::max(0, e.length() - f.width));
  editing::DrawEntryText(e.screen, f, f.selected);
  // After the end the cursor stays on the last cell, unless the line goes on in the next
  // field: then it stands on that field's first cell, where the next character goes.
  const int offset = e.cursor - f.scroll;
  const int shown = e.continues && offset >= f.width ? f.width : std::min(offset, f.width - 1);
  e.screen.SetCursor(f.line, f.column + std::max(shown, 0));
}

// Shows `text` from its start in the field's normal colour and ends the edit `how`.
EditEnd ShowNormal(EntryEditor& e, std::string text, EditEnd how) {
  e.f.shown = std::move(text);
  e.f.scroll = 0;
  editing::DrawEntryText(e.screen, e.f, e.f.normal);
  return how;
}

// Stores the text (a left-justified field without its leading spaces) and hands a key
// typed past the end on to the next field, or carried back to the field before.
EditEnd StoreAndEnd(EntryEditor& e, std::span<std::uint8_t> var, EditEnd how) {
  if (e.carried != key::kNone) e.screen.HoldKey(e.carried);
  if (e.next != nullptr && e.next_text != e.next_original) editing::Store(e.next_var, e.next_text);
  std::string stored = e.text;
  if ((e.f.options & kLeftJustified) != 0) {
    std::size_t first = stored.find_first_not_of(' ');
    stored = first == std::string::npos ? std::string() : stored.substr(first);
  }
  editing::Store(var, stored);
  return ShowNormal(e, editing::TextOf(var), how);
}

bool RefusedAsBlank(const EntryEditor& e) {
  return (e.f.options & kRequired) != 0 &&
         std::all_of(e.text.begin(), e.text.end(), [](char c) { return c == ' '; });
}

}  // namespace

EditEnd RunEntryEditor(Screen& screen, int field) {
  FieldState& f = screen.field(field);
  std::span<std::uint8_t> var = editing::VariableOf(screen, f);
  const bool moves_on = (f.options & kMovesOnPastEnd) != 0;
  const bool moves_back = (f.options & kMovesBackPastStart) != 0 && field > 1 &&
                          LineContinuesInNextField(screen, field - 1);
  EntryEditor e{.screen = screen,
                .f = f,
                .original = editing::TextOf(var),
                .moves_on = moves_on,
                .continues = moves_on && LineContinuesInNextField(screen, field),
                .moves_back = moves_back};
  if (e.continues) {
    e.next = &screen.field(field + 1);
    e.next_var = editing::VariableOf(screen, *e.next);
    e.next_original = editing::TextOf(e.next_var);
    e.next_text = e.next_original;
  }
  if (const std::optional<int> start = screen.TakeEntryStart()) {
    e.cursor = std::clamp(*start, 0, e.length());
  }
  f.scroll = 0;
  screen.SetActivePosition(f.line, f.column, f.width);
  key::Code pending = screen.complete_all() ? key::kEnter : key::kNone;
  for (;;) {
    ShowEditing(e);
    f.cursor = e.cursor;
    key::Code code = pending != key::kNone ? pending : screen.ReadFieldKey();
    pending = key::kNone;
    if (screen.IsAlerted(code)) {
      screen.SetChoice(0);
      editing::DrawEntryText(screen, f, f.normal);
      return EditEnd::kAlerted;
    }
    Next next = HandleEntryKey(e, code);
    if (next == kStay) continue;
    if (*next == EditEnd::kBack && e.carried != key::kNone) {
      screen.StartNextEntryAt(screen.field(field - 1).width);
      return StoreAndEnd(e, var, EditEnd::kBack);
    }
    if (*next == EditEnd::kBack) return ShowNormal(e, e.text, EditEnd::kBack);
    if (RefusedAsBlank(e)) {
      pending = editing::RefuseEmpty(screen, f);
      continue;
    }
    return StoreAndEnd(e, var, EditEnd::kForward);
  }
}

}  // namespace veska
