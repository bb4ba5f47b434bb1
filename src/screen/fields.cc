// Field input: the loop over the top window's fields and the editors of entry, number,
// menu and pause fields. List bars are edited by the ListBarEditor of their window.
#include "screen/fields.h"

#include <algorithm>
#include <stdexcept>

namespace veska {
namespace {

constexpr std::uint8_t kSolidBlock = 0xDB;

std::span<std::uint8_t> VariableOf(Screen& screen, const FieldState& f) {
  Variables& vars = screen.top().vars;
  if (f.var < 0 || static_cast<std::size_t>(f.var) >= vars.size()) return {};
  return vars[static_cast<std::size_t>(f.var)];
}

std::string TextOf(std::span<const std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

void Store(std::span<std::uint8_t> var, std::string_view value) {
  for (std::size_t k = 0; k < var.size(); ++k) {
    var[k] = k < value.size() ? static_cast<std::uint8_t>(value[k]) : ' ';
  }
}

bool AllBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

// Code page 866 upper case: Latin, Cyrillic а-п (0xA0-0xAF), р-я (0xE0-0xEF), ё (0xF1).
std::uint8_t ToUpper(std::uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 32);
  if (c >= 0xA0 && c <= 0xAF) return static_cast<std::uint8_t>(c - 0x20);
  if (c >= 0xE0 && c <= 0xEF) return static_cast<std::uint8_t>(c - 0x50);
  if (c == 0xF1) return 0xF0;
  return c;
}

std::uint8_t SwapCase(std::uint8_t c) {
  std::uint8_t upper = ToUpper(c);
  if (upper != c) return upper;
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint8_t>(c + 32);
  if (c >= 0x80 && c <= 0x8F) return static_cast<std::uint8_t>(c + 0x20);
  if (c >= 0x90 && c <= 0x9F) return static_cast<std::uint8_t>(c + 0x50);
  if (c == 0xF0) return 0xF1;
  return c;
}

// Draws the visible part of an entry field's text.
void DrawEntryText(Screen& screen, FieldState& f, std::uint8_t attr) {
  for (int k = 0; k < f.width; ++k) {
    std::size_t at = static_cast<std::size_t>(f.scroll + k);
    std::uint8_t ch = at < f.shown.size() ? static_cast<std::uint8_t>(f.shown[at]) : ' ';
    screen.Put(f.line, f.column + k, ch, attr);
  }
}

// A required field left blank (or zero): blinking solid blocks in the selected colour
// until a key is pressed. Returns that key; it starts the editing again.
key::Code RefuseEmpty(Screen& screen, FieldState& f) {
  for (int k = 0; k < f.width; ++k) {
    screen.Put(f.line, f.column + k, kSolidBlock, static_cast<std::uint8_t>(f.selected | 0x80));
  }
  screen.top().complete_all = false;
  return screen.ReadFieldKey();
}

// Where the entry editor stands; positions run from 0 to the text length (after the end).
struct EntryEdit {
  std::string text;
  int cursor = 0;
  int length() const { return static_cast<int>(text.size()); }
};

void ScrollToCursor(FieldState& f, const EntryEdit& e) {
  int visible_last = f.scroll + f.width - 1;
  if (e.cursor < f.scroll) f.scroll = e.cursor;
  if (e.cursor > visible_last) f.scroll = e.cursor - f.width + 1;
  f.scroll = std::clamp(f.scroll, 0, std::max(0, e.length() - f.width));
}

// A character typed with the cursor on the text: over the character there (overwrite
// mode) or pushing the rest right (insert mode, only while the last character is blank).
void TypeAt(EntryEdit& e, std::uint8_t typed, Screen& screen) {
  if (!screen.insert_mode()) {
    e.text[static_cast<std::size_t>(e.cursor++)] = static_cast<char>(typed);
  } else if (e.text.back() != ' ') {
    screen.Beep();
  } else {
    e.text.pop_back();
    e.text.insert(e.text.begin() + e.cursor++, static_cast<char>(typed));
  }
}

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

}  // namespace

long ParseNumber(std::span<const std::uint8_t> text) {
  long value = 0;
  bool negative = false;
  for (std::uint8_t c : text) {
    if (c == '-') negative = true;
    if (c >= '0' && c <= '9') value = value * 10 + (c - '0');
    if (value > 999999999L) break;
  }
  return negative ? -value : value;
}

std::string FormatNumber(long value, int width) {
  bool negative = value < 0;
  std::string digits = std::to_string(negative ? -value : value);
  int places = std::max(width - (negative ? 1 : 0), 0);
  if (static_cast<int>(digits.size()) > places) {
    digits = digits.substr(digits.size() - static_cast<std::size_t>(places));
  }
  digits.insert(0, static_cast<std::size_t>(places) - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

void DrawFieldFromVariable(Screen& screen, int field) {
  FieldState& f = screen.field(field);
  std::span<std::uint8_t> var = VariableOf(screen, f);
  if (f.kind == ItemKind::kEntry && f.picture.kind == Picture::Kind::kNumber) {
    f.shown = FormatNumber(ParseNumber(var), f.picture.width);
    f.scroll = 0;
    DrawEntryText(screen, f, f.normal);
  } else if (f.kind == ItemKind::kEntry && f.picture.kind == Picture::Kind::kText) {
    f.shown = TextOf(var);
    f.scroll = 0;
    DrawEntryText(screen, f, f.normal);
  } else if (f.kind == ItemKind::kMenu && f.picture.kind != Picture::Kind::kNone) {
    for (int k = 0; k < f.picture.width; ++k) {
      std::uint8_t ch = static_cast<std::size_t>(k) < var.size() ? var[static_cast<std::size_t>(k)]
                                                                 : std::uint8_t{' '};
      screen.Put(f.line, f.column + k, ch, f.normal);
    }
  }
}

void Screen::FieldInput() {
  WindowState& w = top();
  const int count = static_cast<int>(w.fields.size());
  if (count == 0) {
    w.last_completed = 0;
    return;
  }
  int f = std::clamp(w.current_field, 1, count);
  for (;;) {
    w.last_completed = f;
    FieldState& state = w.fields[static_cast<std::size_t>(f - 1)];
    EditEnd end = EditEnd::kForward;
    if (!state.pass_through()) {
      state.visited = true;
      switch (state.kind) {
        case ItemKind::kEntry:
          end = state.picture.kind == Picture::Kind::kNumber ? RunNumberEditor(*this, f)
                                                             : RunEntryEditor(*this, f);
          break;
        case ItemKind::kMenu:
          end = RunMenuEditor(*this, f);
          break;
        case ItemKind::kPause:
          end = RunPauseEditor(*this, f);
          break;
        case ItemKind::kListBar:
          end = w.list_bar != nullptr ? w.list_bar->EditListBar(*this, f) : EditEnd::kForward;
          break;
        default:
          break;
      }
    }
    if (end != EditEnd::kBack) {
      w.current_field = f + 1;
      if (f == count) w.complete_all = false;
      return;
    }
    int earlier = f - 1;
    while (earlier >= 1 && !w.fields[static_cast<std::size_t>(earlier - 1)].visited) --earlier;
    if (earlier < 1) {
      if (f == 1) Beep();
      earlier = 1;
    }
    f = earlier;
  }
}

EditEnd RunEntryEditor(Screen& screen, int field) {
  FieldState& f = screen.field(field);
  std::span<std::uint8_t> var = VariableOf(screen, f);
  const std::string original = TextOf(var);
  EntryEdit e{original, 0};
  const int len = e.length();
  f.scroll = 0;
  screen.SetActivePosition(f.line, f.column, f.width);
  const bool moves_on = (f.options & kMovesOnPastEnd) != 0;
  const bool continues = moves_on && LineContinuesInNextField(screen, field);
  key::Code pending = screen.complete_all() ? key::kEnter : key::kNone;

  auto finish_back = [&] {
    f.shown = e.text;
    f.scroll = 0;
    DrawEntryText(screen, f, f.normal);
    return EditEnd::kBack;
  };

  for (;;) {
    f.shown = e.text;
    ScrollToCursor(f, e);
    DrawEntryText(screen, f, f.selected);
    screen.SetCursor(f.line, f.column + std::min(e.cursor - f.scroll, std::max(f.width - 1, 0)));
    key::Code code = pending != key::kNone ? pending : screen.ReadFieldKey();
    pending = key::kNone;
    if (screen.IsAlerted(code)) {
      screen.SetChoice(0);
      DrawEntryText(screen, f, f.normal);
      return EditEnd::kAlerted;
    }

    bool forward = false;
    std::uint8_t typed = 0;
    bool is_typed = true;
    if (key::IsCharacter(code)) {
      typed = static_cast<std::uint8_t>(code);
    } else if (code == key::kPadPlus) {
      typed = '+';
    } else if (code == key::kPadMinus) {
      typed = '-';
    } else if (code == key::kShiftSpace) {
      typed = ' ';
    } else {
      is_typed = false;
    }

    key::Code carried = key::kNone;  // typed past the end, to be typed in the next field
    if (is_typed) {
      if (e.cursor < len) {
        TypeAt(e, typed, screen);
        continue;
      }
      if (!continues) {
        screen.Beep();
        continue;
      }
      carried = code;
      forward = true;
    }

    switch (is_typed ? key::kNone : code) {
      case key::kNone:
        break;
      case key::kEnter:
      case key::kDown:
        forward = true;
        break;
      case key::kEsc:
        if (e.text != original) {
          e.text = original;
          e.cursor = 0;
        } else {
          return finish_back();
        }
        break;
      case key::kUp:
        e.text = original;
        return finish_back();
      case key::kLeft:
        if (e.cursor == 0) {
          screen.Beep();
        } else {
          --e.cursor;
        }
        break;
      case key::kRight:
        if (e.cursor < len) {
          ++e.cursor;
        } else if (moves_on) {
          forward = true;
        } else {
          screen.Beep();
        }
        break;
      case key::kHome:
        e.cursor = e.cursor != f.scroll ? f.scroll : 0;
        break;
      case key::kEnd: {
        int last = len;
        while (last > 0 && e.text[static_cast<std::size_t>(last - 1)] == ' ') --last;
        int visible_end = std::min(len, f.scroll + f.width) - 1;
        if (len > f.width && e.cursor < visible_end && last > visible_end) {
          e.cursor = visible_end;
        } else {
          e.cursor = last;
        }
        break;
      }
      case key::kTab:
        if (e.cursor >= len) {
          screen.Beep();
        } else if ((e.cursor / 8 + 1) * 8 >= len) {
          if (moves_on) {
            forward = true;
          } else {
            e.cursor = len;
          }
        } else {
          e.cursor = (e.cursor / 8 + 1) * 8;
        }
        break;
      case key::kShiftTab:
        if (e.cursor == 0) {
          screen.Beep();
        } else {
          e.cursor = (e.cursor - 1) / 8 * 8;
        }
        break;
      case key::kBackspace:
        if (e.cursor == 0) {
          screen.Beep();
        } else if (screen.insert_mode()) {
          e.text.erase(e.text.begin() + --e.cursor);
          e.text.push_back(' ');
        } else {
          e.text[static_cast<std::size_t>(--e.cursor)] = ' ';
        }
        break;
      case key::kDel:
        if (e.cursor >= len) {
          screen.Beep();
        } else {
          e.text.erase(e.text.begin() + e.cursor);
          e.text.push_back(' ');
        }
        break;
      case key::kIns:
        screen.set_insert_mode(!screen.insert_mode());
        break;
      case key::kPadAsterisk:
        if (e.cursor < len && e.text.back() == ' ') {
          e.text.pop_back();
          e.text.insert(e.text.begin() + e.cursor, ' ');
        } else {
          screen.Beep();
        }
        break;
      case key::kCtrlHome:
        e.text.assign(static_cast<std::size_t>(len), ' ');
        e.cursor = 0;
        break;
      case key::kCtrlEnd:
        std::fill(e.text.begin() + e.cursor, e.text.end(), ' ');
        break;
      case key::kCtrlLeft: {
        int p = e.cursor;
        while (p > 0 && e.text[static_cast<std::size_t>(p - 1)] == ' ') --p;
        while (p > 0 && e.text[static_cast<std::size_t>(p - 1)] != ' ') --p;
        e.cursor = p;
        break;
      }
      case key::kCtrlRight: {
        int p = e.cursor;
        while (p < len && e.text[static_cast<std::size_t>(p)] != ' ') ++p;
        while (p < len && e.text[static_cast<std::size_t>(p)] == ' ') ++p;
        e.cursor = p;
        break;
      }
      case key::kCtrlBackslash:
        if (e.cursor >= len) {
          screen.Beep();
        } else {
          auto& c = e.text[static_cast<std::size_t>(e.cursor++)];
          c = static_cast<char>(SwapCase(static_cast<std::uint8_t>(c)));
        }
        break;
      default:
        screen.Beep();
        break;
    }
    if (!forward) continue;

    if ((f.options & kRequired) != 0 && AllBlank(e.text)) {
      pending = RefuseEmpty(screen, f);
      continue;
    }
    if (carried != key::kNone) screen.HoldKey(carried);
    std::string stored = e.text;
    if ((f.options & kLeftJustified) != 0) {
      std::size_t first = stored.find_first_not_of(' ');
      stored = first == std::string::npos ? std::string() : stored.substr(first);
    }
    Store(var, stored);
    f.shown = TextOf(var);
    f.scroll = 0;
    DrawEntryText(screen, f, f.normal);
    return EditEnd::kForward;
  }
}

EditEnd RunNumberEditor(Screen& screen, int field) {
  FieldState& f = screen.field(field);
  std::span<std::uint8_t> var = VariableOf(screen, f);
  const int places = f.picture.width;
  const std::string original = FormatNumber(ParseNumber(var), places);
  std::string digits = original;
  auto start_place = [&] { return screen.insert_mode() ? places - 1 : 0; };
  int cursor = start_place();
  bool typed_in_visit = false;
  f.scroll = 0;
  screen.SetActivePosition(f.line, f.column, f.width);
  key::Code pending = screen.complete_all() ? key::kEnter : key::kNone;

  auto draw = [&](std::uint8_t attr) {
    f.shown = digits;
    DrawEntryText(screen, f, attr);
  };

  for (;;) {
    draw(f.selected);
    screen.SetCursor(f.line, f.column + cursor);
    key::Code code = pending != key::kNone ? pending : screen.ReadFieldKey();
    pending = key::kNone;
    if (screen.IsAlerted(code)) {
      screen.SetChoice(0);
      draw(f.normal);
      return EditEnd::kAlerted;
    }
    int sign = 0;  // +1 / -1: end forward, storing the number (negated for -1)
    if ((code >= '0' && code <= '9') || code == ' ') {
      char digit = code == ' ' ? '0' : static_cast<char>(code);
      if (!screen.insert_mode()) {
        digits[static_cast<std::size_t>(cursor)] = digit;
        cursor = std::min(cursor + 1, places - 1);
      } else {
        if (!typed_in_visit) digits.assign(static_cast<std::size_t>(places), '0');
        if (digits[0] != '0') {
          screen.Beep();
        } else {
          digits.erase(0, 1);
          digits.push_back(digit);
        }
      }
      typed_in_visit = true;
      continue;
    }
    switch (code) {
      case key::kEnter:
      case key::kDown:
      case '+':
      case key::kPadPlus:
        sign = 1;
        break;
      case '-':
      case key::kPadMinus:
        sign = -1;
        break;
      case key::kEsc:
        if (digits != original) {
          digits = original;
          cursor = start_place();
          typed_in_visit = false;
        } else {
          draw(f.normal);
          return EditEnd::kBack;
        }
        break;
      case key::kUp:
        digits = original;
        draw(f.normal);
        return EditEnd::kBack;
      case key::kLeft:
      case key::kRight: {
        int to = cursor + (code == key::kLeft ? -1 : 1);
        if (to < 0 || to >= places) {
          screen.Beep();
        } else {
          cursor = to;
        }
        screen.set_insert_mode(false);
        break;
      }
      case key::kHome:
        cursor = start_place();
        break;
      case key::kIns:
        screen.set_insert_mode(!screen.insert_mode());
        cursor = start_place();
        break;
      case key::kCtrlHome:
        digits.assign(static_cast<std::size_t>(places), '0');
        break;
      case key::kCtrlEnd:
        std::fill(digits.begin() + cursor, digits.end(), '0');
        break;
      default:
        screen.Beep();
        break;
    }
    if (sign == 0) continue;
    long value = ParseNumber({reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()});
    if ((f.options & kRequired) != 0 && value == 0) {
      pending = RefuseEmpty(screen, f);
      continue;
    }
    Store(var, FormatNumber(sign * value, static_cast<int>(var.size())));
    digits = FormatNumber(sign * value, places);
    draw(f.normal);
    return EditEnd::kForward;
  }
}

namespace {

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

}  // namespace

EditEnd RunMenuEditor(Screen& screen, int field) {
  FieldState& f = screen.field(field);
  std::vector<MenuItemState>& items = f.menu;
  const int n = static_cast<int>(items.size());
  std::span<std::uint8_t> var = VariableOf(screen, f);
  const bool wrapping = (f.options & kWrapping) != 0;
  const bool has_picture = f.picture.kind != Picture::Kind::kNone;
  auto selectable = [&](int i) { return i >= 0 && i < n && Selectable(screen, items[i]); };

  // Starting item: the first whose value (padded to the variable's length) equals it.
  int current = 0;
  for (int i = 0; i < n; ++i) {
    std::string value = items[static_cast<std::size_t>(i)].value;
    value.resize(var.size(), ' ');
    if (value == TextOf(var)) {
      current = i;
      break;
    }
  }
  // First selectable item from `from` in steps of `step`, or -1.
  auto scan = [&](int from, int step) {
    for (int i = from; i >= 0 && i < n; i += step) {
      if (selectable(i)) return i;
    }
    return -1;
  };
  if (!selectable(current)) current = scan(current, 1) >= 0 ? scan(current, 1) : scan(current, -1);
  if (current < 0) {
    screen.SetChoice(0);
    return EditEnd::kForward;
  }

  // Follows one direction past items that are not selectable.
  auto follow = [&](int from, int Neighbours::*direction) {
    int i = items[static_cast<std::size_t>(from)].neighbours.*direction;
    for (int steps = 0; i >= 0 && i != from && !selectable(i) && steps < n; ++steps) {
      i = items[static_cast<std::size_t>(i)].neighbours.*direction;
    }
    return selectable(i) && i != from ? i : -1;
  };

  if (has_picture) screen.Recolour(f.line, f.column, 1, f.picture.width, f.selected);
  screen.HideCursor();

  auto end = [&](EditEnd how, bool choose) {
    const MenuItemState& m = items[static_cast<std::size_t>(current)];
    PaintItem(screen, m, m.normal);
    screen.SetActivePosition(m.line, m.column, static_cast<int>(m.value.size()));
    if (choose) {
      screen.SetChoice(current + 1);
      Store(var, m.value);
    } else {
      screen.SetChoice(0);
    }
    if (has_picture) {
      DrawFieldFromVariable(screen, field);
    }
    return how;
  };

  if (screen.complete_all()) return end(EditEnd::kForward, true);

  for (;;) {
    const MenuItemState& m = items[static_cast<std::size_t>(current)];
    PaintItem(screen, m, m.selected);
    key::Code code = screen.ReadFieldKey();
    PaintItem(screen, m, m.normal);
    if (screen.IsAlerted(code)) return end(EditEnd::kAlerted, false);
    int to = -1;
    switch (code) {
      case key::kEnter:
        return end(EditEnd::kForward, true);
      case key::kEsc:
        return end(EditEnd::kBack, false);
      case key::kUp:
        to = follow(current, &Neighbours::up);
        if (to < 0) return end(EditEnd::kBack, false);
        break;
      case key::kDown:
        to = follow(current, &Neighbours::down);
        if (to < 0) return end(EditEnd::kForward, wrapping);
        break;
      case key::kLeft:
      case key::kRight: {
        bool left = code == key::kLeft;
        to = follow(current, left ? &Neighbours::left : &Neighbours::right);
        if (to < 0) {
          // Nothing that way: as far as possible the other way.
          auto back = left ? &Neighbours::right : &Neighbours::left;
          for (int i = follow(current, back), steps = 0; i >= 0 && steps < n;
               i = follow(i, back), ++steps) {
            if (i == current) break;
            to = i;
          }
        }
        break;
      }
      case key::kHome:
        to = scan(0, 1);
        break;
      case key::kEnd:
        to = scan(n - 1, -1);
        break;
      case key::kTab:
        to = scan(current + 1, 1);
        if (to < 0 && wrapping) to = scan(0, 1);
        if (to < 0) {
          screen.SetChoice(0);
          PaintItem(screen, m, m.normal);
          if (has_picture) DrawFieldFromVariable(screen, field);
          return EditEnd::kForward;
        }
        break;
      case key::kShiftTab:
        to = scan(current - 1, -1);
        if (to < 0 && wrapping) to = scan(n - 1, -1);
        if (to < 0) return end(EditEnd::kBack, false);
        break;
      default: {
        std::uint8_t wanted = ToUpper(static_cast<std::uint8_t>(code & 0xff));
        for (int step = 1; step < n; ++step) {
          int i = (current + step) % n;
          const std::string& value = items[static_cast<std::size_t>(i)].value;
          if (value.empty() || value[0] == ' ' || !selectable(i)) continue;
          if (ToUpper(static_cast<std::uint8_t>(value[0])) == wanted) {
            to = i;
            break;
          }
        }
        if (to < 0) screen.Beep();
        break;
      }
    }
    if (to >= 0) current = to;
  }
}

EditEnd RunPauseEditor(Screen& screen, int field) {
  FieldState& f = screen.field(field);
  const Item& item = screen.top().desc->items[f.item];
  screen.SetActivePosition(f.line, f.column, static_cast<int>(item.text.size()));
  if (!item.text.empty()) screen.ShowText(f.line, f.column, item.text);
  if (screen.complete_all()) return EditEnd::kForward;
  key::Code code = screen.ReadFieldKey();
  if (screen.IsAlerted(code)) {
    screen.SetChoice(0);
    return EditEnd::kAlerted;
  }
  return code == key::kEsc || code == key::kUp ? EditEnd::kBack : EditEnd::kForward;
}

}  // namespace veska
