// Checks a typed answer against the stored wording and shows where they differ. Pure,
// on code page 866 text (the trainer's own text).
//
// Both texts are compared folded: letters without case (Latin and Cyrillic), ё as е,
// runs of spaces as one, spaces and punctuation at both ends dropped, and the backquote
// as the apostrophe. Code page 866 has no curly quotes; text coming in as UTF-8 is
// brought to the code page by AnswerFromUtf8, which turns curly and angle quotes into
// the straight ones, so "don’t" and "don't" are the same answer.
//
// Proposed grade: equal after folding 3 ("помню"); within an edit distance of 15 % of the
// wording's folded length (at least 1) 2 ("трудно"); otherwise, and for an empty answer,
// 1 ("не помню"). The diff and the grade come from the same alignment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "learning/fsrs.h"

namespace veska::learning {

enum class DiffMark : unsigned char {
  kMatch,    // the wording's character, typed (perhaps in another case)
  kWrong,    // the wording's character, something else typed in its place
  kMissing,  // the wording's character, not typed
  kExtra,    // a typed character the wording lacks
};

struct DiffCell {
  DiffMark mark;
  char wording;  // the stored character; ' ' for kExtra
  char typed;    // the typed character; ' ' for kMissing
};

struct AnswerCheck {
  Grade proposed = Grade::kAgain;
  int distance = 0;  // edits between the folded texts
  // The wording, character by character, with the typed extras where they fall. The
  // wording's own spaces and punctuation at the ends are kept and marked as matching.
  std::vector<DiffCell> diff;
};

AnswerCheck CheckAnswer(std::string_view typed, std::string_view wording);

// The folded form used for comparing (lower case, ё as е, ends trimmed, one space).
std::string FoldAnswer(std::string_view text);

// UTF-8 text in code page 866, with typographic quotes and apostrophes made straight and
// any other character the code page lacks (or has only as a control-code glyph) as '?'.
std::string AnswerFromUtf8(std::string_view utf8);

}  // namespace veska::learning
