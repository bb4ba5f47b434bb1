// Validation of the lines of a table to import, before any file is touched: each field is
// converted from UTF-8 to code page 866 (a character the code page lacks written as what
// stands for it there, as typing in the trainer does) and checked against what its record
// field holds,
// numbers and affect codes are checked for duplicates within the file and against those
// the files already hold, and every problem is collected with its line number.
//
// Table formats (a header line is optional: a first line whose first field is longer
// than two characters and has no digit is taken for one):
//   affects:  code, name                                    (2 columns)
//   phrases:  number, english, russian, affect              (4 columns)
//             number, english1, english2, russian1, russian2, affect   (6 columns)
// In the 4-column form each wording of up to 70 characters is split into its stored
// halves as wording.h says; the 6-column form gives the halves themselves (35 at most
// each). The affect code of a phrase is empty (none) or 2 characters; numbers are -9999
// to 99999, every number a phrase record can hold, and are stored in five places
// ("00042", "-0007").
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tsv.h"

namespace veska::tools {

// The numbers a phrase record can hold.
inline constexpr long kLowestNumber = -9999;
inline constexpr long kHighestNumber = 99999;

struct PhraseRow {
  int line = 0;
  std::string number;                                          // five digits
  std::string english1, english2, russian1, russian2, affect;  // code page 866
};

struct AffectRow {
  int line = 0;
  std::string code, name;
};

class Refusals {
 public:
  explicit Refusals(std::string file) : file_(std::move(file)) {}
  void Add(int line, const std::string& reason) {
    lines_.push_back(file_ + ":" + std::to_string(line) + ": " + reason);
  }
  bool empty() const { return lines_.empty(); }
  std::size_t lines_refused() const { return refused_lines_.size(); }
  void NoteLine(int line) { refused_lines_.insert(line); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::string file_;
  std::vector<std::string> lines_;
  std::set<int> refused_lines_;
};

enum class Kind { kPhrases, kAffects };

// How many times each character (by code point) was written as what stands for it in code
// page 866 (Cp866StandIn: ’ as ', é as e, … as ...).
using StandInCounts = std::map<char32_t, int>;

struct Parsed {
  Kind kind = Kind::kPhrases;
  std::vector<PhraseRow> phrases;
  std::vector<AffectRow> affects;
  StandInCounts stand_ins;  // in the rows above, not in the refused lines
};

// Splits and validates every line; duplicates are looked for within the file and against
// `existing_numbers` (numbers as stored) and `existing_codes` (upper-cased codes).
// `kind_known` is false when the first line already tells nothing can be imported.
Parsed ParseInput(const std::vector<TableLine>& lines,
                  const std::set<std::string>& existing_numbers,
                  const std::set<std::string>& existing_codes, Refusals* refusals,
                  bool* kind_known);

// UTF-8 to code page 866, a character the code page lacks as what stands for it there
// (counted in `stand_ins` when given); false with `reason` naming the first character that
// cannot be stored (a control character, one the code page lacks and nothing stands for,
// or malformed UTF-8).
bool ToCp866(std::string_view utf8, std::string* cp866, std::string* reason,
             StandInCounts* stand_ins = nullptr);

std::string TrimSpaces(std::string_view text);
// Latin letters to upper case; affect codes are unique regardless of Latin case.
std::string UpperLatin(std::string text);

}  // namespace veska::tools
