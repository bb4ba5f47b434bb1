// Helpers for writing screen tables: repeated glyphs and a line of text whose runs have
// their own colours, laid out one after the other from a starting column.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp866.h"
#include "screen/screen_desc.h"

namespace veska {

// `count` copies of a UTF-8 glyph, still in UTF-8 (to build a line converted as a whole).
inline std::string Rep(std::string_view utf8, int count) {
  std::string out;
  for (int k = 0; k < count; ++k) out += utf8;
  return out;
}

// `count` copies of a UTF-8 glyph, in code page 866.
inline std::string Times(std::string_view utf8, int count) { return Cp(Rep(utf8, count)); }

struct Run {
  std::string_view utf8;
  std::uint8_t attr;
};

// One Text item per run; each run starts where the previous one ended.
inline void AppendRuns(std::vector<Item>& items, int line, int column,
                       std::initializer_list<Run> runs) {
  for (const Run& run : runs) {
    std::string text = Cp(run.utf8);
    const int width = static_cast<int>(text.size());
    items.push_back(Text(line, column, std::move(text), Attr(run.attr)));
    column += width;
  }
}

// The double-lined frame of a window `columns` wide and `lines` high, with `title` in the
// middle of its top line between ╣ and ╠ (the review's windows).
inline void AppendTitledFrame(std::vector<Item>& items, int lines, int columns,
                              std::string_view title, std::uint8_t frame_attr,
                              std::uint8_t title_attr) {
  std::string head = " ";
  head.append(title).append(" ");
  const int width = static_cast<int>(Cp(head).size()) + 2;
  const int left = (columns - 2 - width) / 2;
  const Colour frame = Attr(frame_attr);
  items.push_back(Text(1, 1, Cp("╔" + Rep("═", left) + "╣"), frame));
  items.push_back(Text(1, left + 3, Cp(head), Attr(title_attr)));
  items.push_back(
      Text(1, left + width + 1, Cp("╠" + Rep("═", columns - 2 - left - width) + "╗"), frame));
  items.push_back(Repeat(lines - 2, 1, 1, 0, 2));
  items.push_back(Text(2, 1, Cp("║"), frame));
  items.push_back(Text(2, columns, Cp("║"), frame));
  items.push_back(Text(lines, 1, Cp("╚" + Rep("═", columns - 2) + "╝"), frame));
}

}  // namespace veska
