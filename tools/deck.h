// Decks exported as plain text by other flashcard programs, and the tables of veska-data
// itself, read into lines of fields.
//
// A deck starts with header lines "#key:value" (the key is case-insensitive):
//   #separator:tab      the field separator: tab, comma, semicolon, pipe or space (also
//                       written Tab, Comma, ..., or as the character itself); fields may
//                       then be in double quotes as in CSV
//   #html:true          the fields are HTML: see HtmlToText
//   #columns:Front<sep>Back<sep>Tags   the column names, split by the separator
//   #tags column:3, #deck column:N, #notetype column:N, #guid column:N
//                       columns that are dropped before the fields are read, as are the
//                       columns that #columns names Tags, Deck, Notetype or GUID; the
//                       tags of each line (words split by spaces) are kept in DeckHeaders
// Other "#key:value" headers are ignored. Without a #separator header, the separator is
// found as DetectFormat does. Header lines are blanked out before the table is split, so
// every line keeps its number in the file.
//
// The cards of a deck have two columns, the two sides; CardsToPhrases turns them into the
// four-column phrase lines (number, english, russian, affect) that import_lines.h reads.
// Read as cards, each field first loses its sound and image references ("[sound:a.mp3]",
// "<img src=...>"), which the trainer cannot show, HTML deck or not.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tsv.h"

namespace veska::tools {

struct DeckHeaders {
  bool present = false;  // the file starts with at least one "#key:value" line
  char separator = 0;    // 0: none given
  bool html = false;
  std::set<std::size_t> dropped_columns;              // 0-based
  std::optional<std::size_t> tags_column;             // 0-based, one of the dropped
  std::map<int, std::vector<std::string>> tags;       // by line number, as ReadTable found them
  std::vector<std::pair<int, std::string>> problems;  // line number, reason
};

// The sound and image references taken out of the fields of one line.
struct RemovedMedia {
  int sounds = 0;
  int images = 0;
};
using RemovedMediaByLine = std::map<int, RemovedMedia>;  // by line number

// The lines of `content` (the file `file_name`), split as its header lines say, without the
// dropped columns and, for HTML decks, with every field turned into plain text. With
// `removed` (a deck's cards), every field loses its sound and image references first, and
// what each line lost is counted there.
std::vector<TableLine> ReadTable(std::string_view file_name, std::string_view content,
                                 DeckHeaders* headers, RemovedMediaByLine* removed = nullptr);

// `field` without its sound references ([sound:...]) and image tags (<img ...>), counted
// in `removed`; where any was taken out, runs of spaces become one and the ends are trimmed.
std::string RemoveMedia(std::string_view field, RemovedMedia* removed);

// HTML as plain text: tags are removed (<br>, <div>, <p> and <li> leave a space), the
// entities &nbsp; &amp; &lt; &gt; &quot; &#39; &apos; &#NNN; &#xHH; are decoded (a
// no-break space, also as a character, becomes a plain space; an unknown entity stays as
// it is written), runs of spaces become one and the text is trimmed.
std::string HtmlToText(std::string_view html);

// Why `name` cannot name a deck (a --deck name or a tag), "" when it can: a name is UTF-8
// text without control characters (C0, DEL, C1), which a terminal listing the decks would
// take as commands. Says which character and at which byte (1-based), e.g. "holds the
// control character U+001B at byte 1".
std::string NameProblem(std::string_view name);

// Which side of a card is which (--phrases english,russian or russian,english).
enum class CardOrder { kEnglishRussian, kRussianEnglish };

// Two-column cards as phrase lines numbered from `first_number` on, each with the affect
// code `affect` (UTF-8; empty for none). A line with another column count, or with a side
// that is empty (also once `removed` says its media were taken out), keeps its number in
// the file and gets a problem. A first line whose fields are the words english and
// russian, or front and back (any case), names the columns and is dropped.
std::vector<TableLine> CardsToPhrases(const std::vector<TableLine>& cards, CardOrder order,
                                      long first_number, const std::string& affect,
                                      const RemovedMediaByLine& removed = {});

}  // namespace veska::tools
