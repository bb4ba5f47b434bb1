// What the field editors share: the field's variable, drawing an entry field's text, the
// refusal of a required field left blank, case folding in code page 866, and the shape
// of an editor's key table. Only the editors include this header.
#pragma once

#include <algorithm>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "screen/screen.h"

namespace veska::editing {

// What a key handler tells its editor's loop: nothing (stay in the field and read the
// next key) or how the field ends.
using Next = std::optional<EditEnd>;
inline constexpr Next kStay = std::nullopt;

// One row of an editor's key table: a key and the function that handles it.
template <typename Editor>
struct KeyHandler {
  key::Code code;
  Next (*handle)(Editor&);
};

// The handler of `code` in `table`, or nullptr when the key has none.
template <typename Editor, std::size_t N>
auto HandlerOf(const KeyHandler<Editor> (&table)[N], key::Code code) -> Next (*)(Editor&) {
  auto row = std::find_if(std::begin(table), std::end(table),
                          [code](const KeyHandler<Editor>& r) { return r.code == code; });
  return row != std::end(table) ? row->handle : nullptr;
}

std::span<std::uint8_t> VariableOf(Screen& screen, const FieldState& f);
std::string TextOf(std::span<const std::uint8_t> bytes);
// Writes `value` into `var`, padded with spaces (or cut) to its length.
void Store(std::span<std::uint8_t> var, std::string_view value);

// Draws the visible part of an entry field's shown text.
void DrawEntryText(Screen& screen, FieldState& f, std::uint8_t attr);

// A required field left blank (or zero): blinking solid blocks in the selected colour
// until a key is pressed. Returns that key; it starts the editing again.
key::Code RefuseEmpty(Screen& screen, FieldState& f);

// Code page 866 upper case: Latin, Cyrillic а-п (0xA0-0xAF), р-я (0xE0-0xEF), ё (0xF1).
std::uint8_t ToUpper(std::uint8_t c);
std::uint8_t SwapCase(std::uint8_t c);

}  // namespace veska::editing
