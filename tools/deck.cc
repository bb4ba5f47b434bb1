/*
 * Turns the text of a deck file into table lines and, for two-sided cards, into phrase rows of
 * number, English, Russian and affect. ReadTable works first: it takes the header lines off the
 * top, splits the rest into fields, collects tags, drops the columns that are not sides of a card
 * and cleans media and HTML out of the fields. CardsToPhrases then takes those lines together with
 * the record of removed media. Trouble is noted on the line or in the headers and reading goes on;
 * a line with a problem is passed along but not processed further.
 */
#include "deck.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <sstream>

#include "platform/cp866.h"

namespace veska::tools {
namespace {

// The cast to unsigned char is needed because tolower is undefined for negative values, which the
// bytes of UTF-8 text can be where char is signed.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Returns a view into `text`, which has to outlive it. Only spaces and tabs are cut, and a blank
// text gives an empty view.
std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "#key:value" with a key of letters, digits, spaces, '_' and '-'; nullopt for another line.
std::optional<std::pair<std::string, std::string_view>> HeaderLine(std::string_view line) {
  // The value is returned untrimmed, since for a separator the space itself may be the value.
  // "#Tags Column:3" gives "tags column" and "3". A card such as "#5, note: x" is not taken for a
  // header, because the comma is not allowed in a key.
  if (!line.starts_with('#')) return std::nullopt;
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 1) return std::nullopt;
  const std::string_view key = line.substr(1, colon - 1);
  const bool plain_key = std::all_of(key.begin(), key.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '_' || c == '-';
  });
  if (!plain_key) return std::nullopt;
  return std::pair{Lower(Trim(key)), line.substr(colon + 1)};
}

std::optional<char> SeparatorOf(std::string_view value) {
  // A bare space or tab is tested first, as Trim below would leave nothing of it.
  if (value == " ") return ' ';
  if (value == "\t") return '\t';
  const std::string word = Lower(Trim(value));
  static const std::pair<std::string_view, char> kWords[] = {
      {"tab", '\t'},  {"comma", ','}, {"semicolon", ';'}, {"pipe", '|'},
      {"space", ' '}, {",", ','},     {";", ';'},         {"|", '|'},
  };
  for (const auto& [name, separator] : kWords) {
    if (word == name) return separator;
  }
  return std::nullopt;
}

bool IsDroppedName(std::string_view name) {
  const std::string lower = Lower(Trim(name));
  return lower == "tags" || lower == "deck" || lower == "notetype" || lower == "guid";
}

// Reads one header into `headers`; #columns is kept in `columns` until the separator is
// known.
void ReadHeader(int line, const std::string& key, std::string_view value, DeckHeaders* headers,
                std::string* columns) {
  // Records the reason and lets reading go on, so that one pass can report several bad headers.
  const auto problem = [&](const std::string& reason) {
    headers->problems.emplace_back(line, reason);
  };
  // A repeated separator or html header replaces the earlier one, while dropped columns add up.
  // After a bad separator the previous value stays; if that is still 0, ReadTable works the format
  // out itself. Keys not handled here are passed over without a problem.
  if (key == "separator") {
    const std::optional<char> separator = SeparatorOf(value);
    if (separator) {
      headers->separator = *separator;
    } else {
      problem("separator '" + std::string(value) +
              "' is not one of tab, comma, semicolon, pipe, space");
    }
  } else if (key == "html") {
    const std::string flag = Lower(Trim(value));
    if (flag != "true" && flag != "false") {
      problem("html '" + std::string(value) + "' is not true or false");
    }
    // Any value but "true" turns HTML off, a bad one that was just reported included.
    headers->html = flag == "true";
  } else if (key == "columns") {
    *columns = std::string(value);
  } else if (key == "tags column" || key == "deck column" || key == "notetype column" ||
             key == "guid column") {
    // At most three digits are accepted and stoi runs only on those, so it can neither throw nor
    // overflow. The file counts columns from 1 and the fields from 0: "3" is stored as 2.
    const std::string number(Trim(value));
    const bool digits =
        !number.empty() && number.size() < 4 &&
        std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || std::stoi(number) == 0) {
      problem(key + " '" + std::string(value) + "' is not a column number from 1");
    } else {
      headers->dropped_columns.insert(static_cast<std::size_t>(std::stoi(number) - 1));
      // The tags column is among the dropped ones too; ReadTable reads the tags out of it before
      // it removes the column.
      if (key == "tags column") headers->tags_column = std::stoi(number) - 1;
    }
  }
}

// Reads the header lines at the top of `text` and blanks them out in `body`.
DeckHeaders ReadHeaders(std::string_view text, std::string* body) {
  DeckHeaders headers;
  // With a byte order mark left in front, the first line would not start with '#' and no header
  // would be recognised.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::string columns;
  int line_number = 0;
  std::size_t start = 0;
  // The first line that is not a header ends the headers; a later line that starts with '#' is
  // data.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto header = HeaderLine(line);
    if (!header) break;
    ++line_number;
    headers.present = true;
    ReadHeader(line_number, header->first, header->second, &headers, &columns);
    body->push_back('\n');
    // When the last header has no line break this goes one past the end, which is why the
    // remaining text is appended only if `start` is still inside.
    start = end + 1;
  }
  if (start < text.size()) body->append(text.substr(start));
  if (!columns.empty()) {
    // Names are split only after all headers were read, as the separator header may come after
    // #columns. Without one, a tab in the list decides for tabs, otherwise commas are assumed.
    const char separator = headers.separator != 0                    ? headers.separator
                           : columns.find('\t') != std::string::npos ? '\t'
                                                                     : ',';
    std::size_t index = 0;
    // For "Front,Back,Tags" index 2 is dropped and becomes the tags column, unless a tags column
    // header has already named one. At the last name `at` is npos, and substr then takes the rest
    // of the text.
    for (std::size_t from = 0;; ++index) {
      const std::size_t at = columns.find(separator, from);
      const std::string_view name = std::string_view(columns).substr(from, at - from);
      if (IsDroppedName(name)) headers.dropped_columns.insert(index);
      if (Lower(Trim(name)) == "tags" && !headers.tags_column) headers.tags_column = index;
      if (at == std::string::npos) break;
      from = at + 1;
    }
  }
  return headers;
}

// The code point of an entity's name (between '&' and ';'), or nullopt.
std::optional<char32_t> Entity(std::string_view name) {
  // A no-break space becomes a plain one so that CollapseSpaces can merge it. The names are
  // matched with their case.
  static const std::pair<std::string_view, char32_t> kNamed[] = {
      {"nbsp", ' '}, {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''},
  };
  for (const auto& [entity, code_point] : kNamed) {
    if (name == entity) return code_point;
  }
  if (!name.starts_with('#') || name.size() < 2) return std::nullopt;
  const bool hex = name[1] == 'x' || name[1] == 'X';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  // Six digits cannot overflow the value; what is still too large, such as FFFFFF, is refused by
  // the range check below. "#x41" gives 4 * 16 + 1 = 65, the letter A, and "#65" gives the same.
  if (digits.empty() || digits.size() > 6) return std::nullopt;
  char32_t value = 0;
  for (char c : digits) {
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : hex && std::isxdigit(static_cast<unsigned char>(c))
                          ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                          : -1;
    if (digit < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
  }
  // Zero, surrogates and numbers past the last code point are not characters; the caller then
  // leaves the entity in the text as it was written.
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return value == 0xA0 ? U' ' : value;
}

// Compares the whole tag name, up to a space, a slash or the end: "br/" and "div class=x" count,
// while "pre" is not taken for "p". The slash of a closing tag must already be gone.
bool BreaksLine(std::string_view tag) {
  const std::string name = Lower(tag.substr(0, tag.find_first_of(" \t/>")));
  return name == "br" || name == "div" || name == "p" || name == "li";
}

// Merges plain spaces only and drops those at both ends; tabs and no-break spaces have to be
// turned into spaces before the call.
std::string CollapseSpaces(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Accepts the two words in either order and any case, and only on a line of exactly two fields.
bool IsWord(const TableLine& line, std::string_view a, std::string_view b) {
  if (line.fields.size() != 2) return false;
  const std::string first = Lower(Trim(line.fields[0])), second = Lower(Trim(line.fields[1]));
  return (first == a && second == b) || (first == b && second == a);
}

// The text after the blanked header lines.
std::string_view DataLines(std::string_view body) {
  // With nothing but line breaks the search gives npos, which min turns into the size, so the
  // result is empty and not out of range.
  return body.substr(std::min(body.find_first_not_of('\n'), body.size()));
}

}  // namespace

std::string HtmlToText(std::string_view html) {
  std::string text;
  for (std::size_t i = 0; i < html.size();) {
    const char c = html[i];
    // A '<' opens a tag only before a letter, '/' or '!', and only if a '>' follows somewhere, so
    // "3 < 5" stays text.
    if (c == '<' && i + 1 < html.size() &&
        (std::isalpha(static_cast<unsigned char>(html[i + 1])) || html[i + 1] == '/' ||
         html[i + 1] == '!')) {
      const std::size_t close = html.find('>', i);
      if (close != std::string_view::npos) {
        std::string_view tag = html.substr(i + 1, close - i - 1);
        if (tag.starts_with('/')) tag.remove_prefix(1);
        if (BreaksLine(tag)) text.push_back(' ');
        i = close + 1;
        continue;
      }
    }
    if (c == '&') {
      const std::size_t semicolon = html.find(';', i);
      // Nine covers the longest form that Entity can read, "&#x10FFFF;"; a stray '&' far from any
      // semicolon stays text.
      if (semicolon != std::string_view::npos && semicolon - i <= 9) {
        if (const auto code_point = Entity(html.substr(i + 1, semicolon - i - 1))) {
          // Decoded characters are not looked at again: "&lt;b&gt;" ends as the text <b>, not as a
          // removed tag, and "&amp;lt;" as "&lt;".
          AppendUtf8(text, *code_point);
          i = semicolon + 1;
          continue;
        }
      }
    }
    if (html.substr(i, 2) == "\xC2\xA0") {  // a no-break space as a character
      text.push_back(' ');
      i += 2;
      continue;
    }
    text.push_back(c == '\t' ? ' ' : c);
    ++i;
  }
  // Block tags left spaces on both sides, so "<div>one</div><div>two</div>" is " one  two " here
  // and becomes "one two".
  return CollapseSpaces(text);
}

std::string RemoveMedia(std::string_view field, RemovedMedia* removed) {
  std::string kept;
  bool any = false;
  for (std::size_t i = 0; i < field.size();) {
    const std::string_view rest = field.substr(i);
    // A sound reference goes without leaving a space, so the text around it closes up. One without
    // its ']' is not counted and stays in the field.
    if (Lower(rest.substr(0, 7)) == "[sound:") {
      if (const std::size_t close = rest.find(']'); close != std::string_view::npos) {
        ++removed->sounds;
        any = true;
        i += close + 1;
        continue;
      }
    }
    // The character after "<img" is checked so that a longer tag name does not count as an image.
    if (Lower(rest.substr(0, 4)) == "<img" &&
        (rest.size() == 4 || rest[4] == ' ' || rest[4] == '\t' || rest[4] == '/' ||
         rest[4] == '>')) {
      if (const std::size_t close = rest.find('>'); close != std::string_view::npos) {
        ++removed->images;
        any = true;
        i += close + 1;
        kept.push_back(' ');  // an image between two words leaves them apart
        continue;
      }
    }
    kept.push_back(field[i]);
    ++i;
  }
  // A field without media comes back exactly as it was; spaces are tidied only where something was
  // taken out.
  if (!any) return kept;
  for (char& c : kept) {
    if (c == '\t') c = ' ';
  }
  return CollapseSpaces(Trim(kept));
}

// Returns an empty text for a good name, otherwise the first problem with its byte counted from 1:
// a tab as second character gives "holds the control character U+0009 at byte 2".
std::string NameProblem(std::string_view name) {
  for (std::size_t at = 0; at < name.size();) {
    const Utf8Step step = DecodeUtf8(name.substr(at));
    char where[64];
    if (step.status != Utf8Step::Status::kOk) {
      std::snprintf(where, sizeof where, "is not UTF-8 text at byte %zu (0x%02X)", at + 1,
                    static_cast<unsigned char>(name[at]));
      return where;
    }
    const char32_t c = step.code_point;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      std::snprintf(where, sizeof where, "holds the control character U+%04X at byte %zu",
                    static_cast<unsigned>(c), at + 1);
      return where;
    }
    at += step.length;
  }
  return "";
}

std::vector<TableLine> ReadTable(std::string_view file_name, std::string_view raw_content,
                                 DeckHeaders* headers, RemovedMediaByLine* removed) {
  const std::string unified = UnifyLineEnds(raw_content);
  const std::string_view content = unified;
  std::string body;
  *headers = ReadHeaders(content, &body);
  // A separator named in the headers decides, with quoting on. Otherwise the format is detected
  // from the file name and the data without the blank lines, but the whole body is parsed so that
  // the line numbers hold.
  std::vector<TableLine> lines = headers->separator != 0
                                     ? ParseTable(body, headers->separator, /*quoted=*/true)
                                     : ParseTable(body, DetectFormat(file_name, DataLines(body)));
  for (TableLine& line : lines) {
    if (!line.problem.empty()) continue;
    // Tags are read before any column is removed, because tags_column counts the columns as they
    // are in the file. A line too short to have that column simply has no tags.
    if (headers->tags_column && *headers->tags_column < line.fields.size()) {
      std::istringstream words(line.fields[*headers->tags_column]);
      int index = 0;
      for (std::string tag; words >> tag;) {
        ++index;
        if (const std::string problem = NameProblem(tag); !problem.empty()) {
          line.problem = "tag " + std::to_string(index) + " " + problem;
          // Tags already collected from this line are withdrawn, so a refused line leaves none
          // behind.
          headers->tags.erase(line.line_number);
          break;
        }
        headers->tags[line.line_number].push_back(tag);
      }
      if (!line.problem.empty()) continue;
    }
    // Goes from the highest column down, so that each removal leaves the remaining indexes valid.
    // Dropping 1 and 3 of five fields leaves 0, 2 and 4; upwards, removing 1 would shift the
    // fields and 3 would then hit the fifth.
    for (auto column = headers->dropped_columns.rbegin(); column != headers->dropped_columns.rend();
         ++column) {
      if (*column < line.fields.size()) {
        line.fields.erase(line.fields.begin() + static_cast<std::ptrdiff_t>(*column));
      }
    }
    // Has to come before the HTML step, which would drop an image as an ordinary tag, uncounted,
    // and join the words on both sides of it. Only lines that lost something get an entry, and
    // CardsToPhrases relies on that.
    if (removed != nullptr) {
      RemovedMedia media;
      for (std::string& field : line.fields) field = RemoveMedia(field, &media);
      if (media.sounds + media.images > 0) (*removed)[line.line_number] = media;
    }
    // Decoded after the split into fields, so an entity for the separator, such as "&#44;" for a
    // comma, cannot create another column.
    if (headers->html) {
      for (std::string& field : line.fields) field = HtmlToText(field);
    }
  }
  return lines;
}

std::vector<TableLine> CardsToPhrases(const std::vector<TableLine>& cards, CardOrder order,
                                      long first_number, const std::string& affect,
                                      const RemovedMediaByLine& removed) {
  std::vector<TableLine> phrases;
  long number = first_number;
  for (std::size_t i = 0; i < cards.size(); ++i) {
    const TableLine& card = cards[i];
    // Only the first line can be a heading, and it takes no number. A card with these very words
    // further down is kept.
    if (i == 0 && (IsWord(card, "english", "russian") || IsWord(card, "front", "back"))) {
      continue;
    }
    TableLine phrase;
    phrase.line_number = card.line_number;
    phrase.problem = card.problem;
    // A problem found earlier is kept. The check also guards the loop below, which indexes the
    // fields only while there is no problem, and so only when there are exactly two.
    if (phrase.problem.empty() && card.fields.size() != 2) {
      phrase.problem = std::to_string(card.fields.size()) +
                       " columns; a card has 2, its two sides (after the tags, deck and "
                       "notetype columns)";
    }
    const bool english_first = order == CardOrder::kEnglishRussian;
    // English is checked first whatever the order in the file, and the first empty side is the one
    // reported.
    for (const auto& [side, column] : {std::pair{"English", english_first ? 0 : 1},
                                       std::pair{"Russian", english_first ? 1 : 0}}) {
      if (!phrase.problem.empty() || !Trim(card.fields[column]).empty()) continue;
      phrase.problem = std::string("the ") + side + " side is empty";
      if (removed.count(card.line_number)) {
        phrase.problem += " once the card's sound and image references are taken out";
      }
    }
    // A phrase with a problem keeps its line number and reason but has no fields. With the Russian
    // side first and number 101, the card "кот", "cat" becomes "101", "cat", "кот" and the affect.
    if (phrase.problem.empty()) {
      phrase.fields = {std::to_string(number), card.fields[english_first ? 0 : 1],
                       card.fields[english_first ? 1 : 0], affect};
    }
    // A refused card uses up its number as well: from 101, with the second card bad, the good ones
    // get 101 and 103.
    ++number;
    phrases.push_back(std::move(phrase));
  }
  return phrases;
}

}  // namespace veska::tools
