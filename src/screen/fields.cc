// Field input: the loop over the top window's fields, the pause editor and what the
// editors share. The entry, number and menu editors have a file each; list bars are
// edited by the ListBarEditor of their window.
#include "screen/fields.h"

#include <algorithm>

#include "screen/fields_internal.h"

namespace veska {
namespace editing {

constexpr std::uint8_t kSolidBlock = 0xDB;

// The span points into the top window's variables, so writing through it changes the variable
// itself. A field whose index is negative or past the last variable gets an empty span: Store then
// writes nothing, TextOf gives an empty string and ParseNumber gives 0.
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

std::uint8_t ToUpper(std::uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 32);
  if (c >= 0xA0 && c <= 0xAF) return static_cast<std::uint8_t>(c - 0x20);
  // The small letters lie in two blocks at different distances from their capitals, hence the two
  // offsets: 0xA5 becomes 0x85, but 0xE5 becomes 0x95.
  if (c >= 0xE0 && c <= 0xEF) return static_cast<std::uint8_t>(c - 0x50);
  if (c == 0xF1) return 0xF0;
  return c;
}

std::uint8_t SwapCase(std::uint8_t c) {
  std::uint8_t upper = ToUpper(c);
  // ToUpper changes small letters only, so a difference means c was one; below this line c is a
  // capital or no letter at all.
  if (upper != c) return upper;
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint8_t>(c + 32);
  if (c >= 0x80 && c <= 0x8F) return static_cast<std::uint8_t>(c + 0x20);
  if (c >= 0x90 && c <= 0x9F) return static_cast<std::uint8_t>(c + 0x50);
  if (c == 0xF0) return 0xF1;
  return c;
}

void DrawEntryText(Screen& screen, FieldState& f, std::uint8_t attr) {
  for (int k = 0; k < f.width; ++k) {
    std::size_t at = static_cast<std::size_t>(f.scroll + k);
    // Cells past the end of the text are drawn as spaces, which wipes whatever a longer text left
    // there.
    std::uint8_t ch = at < f.shown.size() ? static_cast<std::uint8_t>(f.shown[at]) : ' ';
    screen.Put(f.line, f.column + k, ch, attr);
  }
}

key::Code RefuseEmpty(Screen& screen, FieldState& f) {
  for (int k = 0; k < f.width; ++k) {
    // Bit 7 of the attribute is what makes the blocks blink.
    screen.Put(f.line, f.column + k, kSolidBlock, static_cast<std::uint8_t>(f.selected | 0x80));
  }
  // Ends complete-all mode for this window, so the fields that follow wait for keys again instead
  // of finishing as if by Enter.
  screen.top().complete_all = false;
  return screen.ReadFieldKey();
}

}  // namespace editing

using editing::DrawEntryText;
using editing::VariableOf;

// Characters other than digits and the minus sign are skipped, and a minus counts even after a
// digit: "1-2" gives -12. Text without digits gives 0.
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

// The sign takes one of the places and a number too long loses its leading digits: at width 5, -42
// gives "-0042" and 123456 gives "23456".
std::string FormatNumber(long value, int width) {
  bool negative = value < 0;
  std::string digits = std::to_string(negative ? -value : value);
  int places = std::max(width - (negative ? 1 : 0), 0);
  if (static_cast<int>(digits.size()) > places) {
    digits = digits.substr(digits.size() - static_cast<std::size_t>(places));
  }
  // The cut above leaves at most `places` digits, so this unsigned subtraction cannot wrap.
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
    f.shown = editing::TextOf(var);
    f.scroll = 0;
    DrawEntryText(screen, f, f.normal);
  } else if (f.kind == ItemKind::kMenu && f.picture.kind != Picture::Kind::kNone) {
    // Covers the picture's full width even when the variable is shorter, so every cell that
    // RunMenuEditor recoloured returns to the normal colour.
    for (int k = 0; k < f.picture.width; ++k) {
      std::uint8_t ch = static_cast<std::size_t>(k) < var.size() ? var[static_cast<std::size_t>(k)]
                                                                 : std::uint8_t{' '};
      screen.Put(f.line, f.column + k, ch, f.normal);
    }
  }
}

namespace {

// Runs the editor of the field's kind (a pass-through field completes forward at once).
EditEnd EditField(Screen& screen, WindowState& w, int f) {
  FieldState& state = w.fields[static_cast<std::size_t>(f - 1)];
  // Returns before `visited` is set, so going back in FieldInput passes over this field.
  if (state.pass_through()) return EditEnd::kForward;
  state.visited = true;
  switch (state.kind) {
    case ItemKind::kEntry:
      return state.picture.kind == Picture::Kind::kNumber ? RunNumberEditor(screen, f)
                                                          : RunEntryEditor(screen, f);
    case ItemKind::kMenu:
      return RunMenuEditor(screen, f);
    case ItemKind::kPause:
      return RunPauseEditor(screen, f);
    case ItemKind::kListBar:
      return w.list_bar != nullptr ? w.list_bar->EditListBar(screen, f) : EditEnd::kForward;
    default:
      return EditEnd::kForward;
  }
}

}  // namespace

// One call completes one field: moves back are handled inside the loop, and any other ending, an
// alerted key included, advances current_field and returns.
void Screen::FieldInput() {
  WindowState& w = top();
  const int count = static_cast<int>(w.fields.size());
  if (count == 0) {
    w.last_completed = 0;
    return;
  }
  // After the last field current_field is count + 1, which is brought back to the last field here.
  int f = std::clamp(w.current_field, 1, count);
  for (;;) {
    w.last_completed = f;
    if (EditField(*this, w, f) != EditEnd::kBack) {
      w.current_field = f + 1;
      if (f == count) w.complete_all = false;
      return;
    }
    // Goes back to the nearest field already visited: from field 3, with field 2 passed through,
    // to field 1.
    int earlier = f - 1;
    while (earlier >= 1 && !w.fields[static_cast<std::size_t>(earlier - 1)].visited) --earlier;
    if (earlier < 1) {
      // Beeps only when already at field 1; from a later field with none visited before it,
      // editing moves to field 1 silently.
      if (f == 1) Beep();
      earlier = 1;
    }
    f = earlier;
  }
}

EditEnd RunPauseEditor(Screen& screen, int field) {
  FieldState& f = screen.field(field);
  const Item& item = screen.top().desc->items[f.item];
  screen.SetActivePosition(f.line, f.column, static_cast<int>(item.text.size()));
  if (!item.text.empty()) screen.ShowText(f.line, f.column, item.text);
  // Checked after the text is drawn, so the pause's text appears even when no key is awaited.
  if (screen.complete_all()) return EditEnd::kForward;
  key::Code code = screen.ReadFieldKey();
  if (screen.IsAlerted(code)) {
    screen.SetChoice(0);
    return EditEnd::kAlerted;
  }
  return code == key::kEsc || code == key::kUp ? EditEnd::kBack : EditEnd::kForward;
}

}  // namespace veska
