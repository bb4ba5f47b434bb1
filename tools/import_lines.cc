/*
 * Turns the lines of a table into phrase or affect rows in code page 866, or into reasons why they
 * cannot be taken. ParseInput settles the table's shape from the first line with a usable column
 * count, then passes the fields of each line to the helpers for text, codes, numbers and wordings.
 * Those add their reasons to the shared Refusals and return false rather than stopping, so one run
 * reports the problems of the whole file. A row enters the result once its fields have passed and
 * its key, the number or affect code, is new.
 */
#include "import_lines.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "platform/cp866.h"
#include "storage/records.h"
#include "wording.h"

namespace veska::tools {
namespace {

constexpr std::size_t kAffectNameLength = 20;
constexpr std::size_t kCodeLength = 2;

// Pads to four digits at least: 0x1B gives "U+001B", while 0x1F600 keeps its five.
std::string Hex(char32_t code_point) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code_point));
  return text;
}

// Converts a text field and checks its length; false after adding the refusal.
bool TextField(const std::string& utf8, std::string_view what, std::size_t max_length, int line,
               Refusals* refusals, StandInCounts* stand_ins, std::string* cp866) {
  std::string reason;
  if (!ToCp866(utf8, cp866, &reason, stand_ins)) {
    refusals->Add(line, std::string(what) + ": " + reason);
    return false;
  }
  *cp866 = std::string(storage::TrimRight(*cp866));
  if (cp866->size() > max_length) {
    refusals->Add(line, std::string(what) + " has " + std::to_string(cp866->size()) +
                            " characters, at most " + std::to_string(max_length) + " fit");
    return false;
  }
  return true;
}

// An affect code field: two characters as they are, or empty/spaces for none when
// `blank_allowed`.
bool CodeField(const std::string& utf8, std::string_view what, bool blank_allowed, int line,
               Refusals* refusals, StandInCounts* stand_ins, std::string* cp866) {
  std::string reason;
  if (!ToCp866(utf8, cp866, &reason, stand_ins)) {
    refusals->Add(line, std::string(what) + ": " + reason);
    return false;
  }
  // Tested before the length, so that a field of spaces counts as no code however long it is;
  // clear() then gives such fields one form, the empty string.
  if (storage::IsBlankValue(*cp866)) {
    if (blank_allowed) {
      cp866->clear();
      return true;
    }
    refusals->Add(line, std::string(what) + " is empty; it must be 2 characters");
    return false;
  }
  if (cp866->size() != kCodeLength) {
    refusals->Add(line, std::string(what) + " '" + utf8 + "' must be 2 characters");
    return false;
  }
  return true;
}

// A phrase number as the five places of its field hold it: 0 to 99999 with leading zeros,
// or "-" and four digits for -1 to -9999 (the number editor stores a number typed with
// "-" so, and a list adding after 99999 can propose 00000).
bool NumberField(const std::string& text, int line, Refusals* refusals, std::string* number) {
  const std::string trimmed = TrimSpaces(text);
  // The sign is split off after trimming, so " -7 " is read as -7, but "- 7" leaves a space among
  // the digits and is refused, as is "+7".
  const bool negative = trimmed.starts_with('-');
  const std::string digits = trimmed.substr(negative ? 1 : 0);
  // Nine digits at most keep the number within even a 32-bit long, so stol below cannot throw for
  // overflow.
  const bool all_digits =
      !digits.empty() && digits.size() <= 9 &&
      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  // The 0 for unreadable text is a placeholder; the test of all_digits below refuses it before it
  // can pass as number 0.
  const long value = all_digits ? (negative ? -std::stol(digits) : std::stol(digits)) : 0;
  if (!all_digits || value < kLowestNumber || value > kHighestNumber) {
    refusals->Add(line, "number '" + text + "' is not a whole number from " +
                            std::to_string(kLowestNumber) + " to " +
                            std::to_string(kHighestNumber));
    return false;
  }
  // Both forms take five places: 42 becomes "00042" and -7 becomes "-0007". This text is also the
  // key for finding duplicates, so "7" and "00007" are the same number, and "-0" is stored as
  // "00000".
  char formatted[8];
  std::snprintf(formatted, sizeof formatted, value < 0 ? "-%04ld" : "%05ld",
                value < 0 ? -value : value);
  *number = formatted;
  return true;
}

// Why a wording has no halves that join back into it: the run of spaces that ends at its
// 35th character starts too early for the rest to fit into the second half.
std::string UnkeepableSpaces(const std::string& wording) {
  // Walks outwards from index 34, the 35th character, to both ends of the run. The message counts
  // from 1: spaces at indexes 30 to 34 are reported as characters 31-35.
  std::size_t last = kHalfLength - 1;
  while (last + 1 < wording.size() && wording[last + 1] == ' ') ++last;
  std::size_t first = kHalfLength - 1;
  while (first > 0 && wording[first - 1] == ' ') --first;
  return "the spaces at characters " + std::to_string(first + 1) + "-" + std::to_string(last + 1) +
         " cannot all be kept where its halves of 35 meet; use one space there";
}

// Fills the halves of a wording from a 4-column field or two 6-column fields.
bool WordingFields(const std::vector<std::string>& fields, std::size_t index, bool halves,
                   std::string_view what, int line, Refusals* refusals, StandInCounts* stand_ins,
                   std::string* first, std::string* second) {
  if (halves) {
    bool ok = TextField(fields[index], std::string(what) + ", first half", kHalfLength, line,
                        refusals, stand_ins, first);
    // Uses &= and not &&, so the second half is checked and its problem reported even when the
    // first was refused.
    ok &= TextField(fields[index + 1], std::string(what) + ", second half", kHalfLength, line,
                    refusals, stand_ins, second);
    return ok;
  }
  std::string wording;
  if (!TextField(fields[index], std::string(what) + " wording", kWordingLength, line, refusals,
                 stand_ins, &wording)) {
    return false;
  }
  // The wording already fits into 70 characters here; what can still fail is a split whose halves
  // join back into the same text.
  const auto split = SplitWording(wording);
  if (!split) {
    refusals->Add(line, std::string(what) + " wording: " + UnkeepableSpaces(wording));
    return false;
  }
  std::tie(*first, *second) = *split;
  return true;
}

constexpr const char* kShapes =
    "; expected 2 (code, name), 4 (number, english, russian, affect) or 6 "
    "(number, english1, english2, russian1, russian2, affect)";

// "1 column", "3 columns".
std::string Columns(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " column" : " columns");
}

// Four and six columns are the same kind, so ParseInput keeps the column count as well to know
// whether wordings come whole or in halves.
std::optional<Kind> TableKind(std::size_t columns) {
  if (columns == 2) return Kind::kAffects;
  if (columns == 4 || columns == 6) return Kind::kPhrases;
  return std::nullopt;
}

// "number" is taken for a header, while "00042" is data because of its digits and "AB" because it
// is no longer than a code.
bool LooksLikeHeader(const TableLine& line) {
  if (line.fields.empty()) return false;
  const std::string first = TrimSpaces(line.fields[0]);
  return first.size() > kCodeLength &&
         std::none_of(first.begin(), first.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The sets of existing keys must be in the form built here, numbers in five places and codes in
// upper case, or duplicates are missed. An empty table gives no refusals, but leaves `kind_known`
// false.
Parsed ParseInput(const std::vector<TableLine>& lines,
                  const std::set<std::string>& existing_numbers,
                  const std::set<std::string>& existing_codes, Refusals* refusals,
                  bool* kind_known) {
  Parsed parsed;
  *kind_known = false;
  // The file's shape is that of its first line with a column count a table can have; when
  // no line has one, every line is refused on its own.
  const auto shaped = std::find_if(lines.begin(), lines.end(), [](const TableLine& line) {
    // A stray first line does not decide the shape: with 3 columns on the first line and 4 on the
    // second, the table has 4 and the first line is refused.
    return line.problem.empty() && TableKind(line.fields.size()).has_value();
  });
  if (shaped == lines.end()) {
    for (const TableLine& line : lines) {
      refusals->Add(line.line_number,
                    line.problem.empty() ? Columns(line.fields.size()) + kShapes : line.problem);
      refusals->NoteLine(line.line_number);
    }
    return parsed;
  }
  const std::size_t columns = shaped->fields.size();
  parsed.kind = *TableKind(columns);
  *kind_known = true;
  // One map serves both kinds, as a table has one kind. It holds the keys of accepted rows, so a
  // number on a refused line does not make a later use of it a duplicate.
  std::map<std::string, int> seen;  // number or upper-cased code -> its line
  // A first line with an unusable column count is not skipped as a header; it goes through the
  // loop and is refused there.
  const bool header = shaped == lines.begin() && LooksLikeHeader(lines.front());
  for (std::size_t i = header ? 1 : 0; i < lines.size(); ++i) {
    const TableLine& line = lines[i];
    const int n = line.line_number;
    // Remembered to tell below whether this line added reasons. It can add several, yet is noted
    // once as a refused line.
    const std::size_t before = refusals->lines().size();
    StandInCounts stand_ins;  // counted once the row is taken
    if (!line.problem.empty()) {
      refusals->Add(n, line.problem);
    } else if (line.fields.size() != columns) {
      refusals->Add(n,
                    Columns(line.fields.size()) + " where the file has " + std::to_string(columns));
    } else if (parsed.kind == Kind::kAffects) {
      AffectRow row;
      row.line = n;
      bool ok = CodeField(line.fields[0], "affect code", /*blank_allowed=*/false, n, refusals,
                          &stand_ins, &row.code);
      ok &= TextField(line.fields[1], "affect name", kAffectNameLength, n, refusals, &stand_ins,
                      &row.name);
      if (ok) {
        // Codes are compared in upper case but stored as written: "ab" after "AB" is a duplicate,
        // while a lone "ab" stays "ab".
        const std::string key = UpperLatin(row.code);
        if (auto it = seen.find(key); it != seen.end()) {
          refusals->Add(n, "affect code '" + line.fields[0] + "' is already on line " +
                               std::to_string(it->second));
        } else if (existing_codes.count(key)) {
          refusals->Add(n, "affect code '" + line.fields[0] + "' is already in the catalogue");
        } else {
          seen.emplace(key, n);
          parsed.affects.push_back(std::move(row));
          for (const auto& [cp, count] : stand_ins) parsed.stand_ins[cp] += count;
        }
      }
    } else {
      PhraseRow row;
      row.line = n;
      const bool halves = columns == 6;
      bool ok = NumberField(line.fields[0], n, refusals, &row.number);
      ok &= WordingFields(line.fields, 1, halves, "English", n, refusals, &stand_ins, &row.english1,
                          &row.english2);
      // After the number, six columns hold English at 1 and 2, Russian at 3 and 4; four columns
      // hold them at 1 and 2. The affect code is last in both.
      ok &= WordingFields(line.fields, halves ? 3 : 2, halves, "Russian", n, refusals, &stand_ins,
                          &row.russian1, &row.russian2);
      ok &= CodeField(line.fields[columns - 1], "affect code", /*blank_allowed=*/true, n, refusals,
                      &stand_ins, &row.affect);
      if (ok) {
        const std::string shown = TrimSpaces(line.fields[0]);
        if (auto it = seen.find(row.number); it != seen.end()) {
          refusals->Add(n, "number " + shown + " is already on line " + std::to_string(it->second));
        } else if (existing_numbers.count(row.number)) {
          refusals->Add(n, "number " + shown + " is already in the dictionary");
        } else {
          // The key is copied into the map before the row is moved away on the next line.
          seen.emplace(row.number, n);
          parsed.phrases.push_back(std::move(row));
          for (const auto& [cp, count] : stand_ins) parsed.stand_ins[cp] += count;
        }
      }
    }
    if (refusals->lines().size() != before) refusals->NoteLine(n);
  }
  return parsed;
}

// Stops at the first character that cannot be stored; `cp866` then holds the part converted so
// far, so callers must go by the result.
bool ToCp866(std::string_view utf8, std::string* cp866, std::string* reason,
             StandInCounts* stand_ins) {
  cp866->clear();
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Step step = DecodeUtf8(utf8.substr(i));
    if (step.status != Utf8Step::Status::kOk) {
      *reason = "malformed UTF-8";
      return false;
    }
    i += step.length;
    const char32_t cp = step.code_point;
    if (cp < 0x20 || cp == 0x7F) {
      *reason = "control character " + Hex(cp);
      return false;
    }
    // Asked before the code page itself, and may append several bytes for one character. The count
    // is per character replaced: one "…" adds 1, not 3.
    if (const std::string_view stand_in = Cp866StandIn(cp); !stand_in.empty()) {
      cp866->append(stand_in);
      if (stand_ins != nullptr) ++(*stand_ins)[cp];
      continue;
    }
    const std::optional<std::uint8_t> byte = UnicodeToCp866(cp);
    if (!byte) {
      std::string shown;
      AppendUtf8(shown, cp);
      *reason = "character '" + shown + "' (" + Hex(cp) +
                ") is not in code page 866, and nothing stands for it there";
      return false;
    }
    cp866->push_back(static_cast<char>(*byte));
  }
  return true;
}

// Cuts plain spaces only, so a tab stays; text of nothing but spaces gives "".
std::string TrimSpaces(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// Works on bytes and changes just a to z, so it suits code page 866 text: Cyrillic letters lie
// above that range and stay as they are.
std::string UpperLatin(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace veska::tools
