// Checks a typed answer against the stored wording and shows where they differ. Pure,
// on code page 866 text (the trainer's own text).
//
// Both texts are compared as words: letters without case (Latin and Cyrillic), ё as е,
// the backquote as the apostrophe, and punctuation (at the ends and inside: commas, full
// stops, ! ? ; :, dashes, quotes, brackets) left out; an apostrophe inside a word stays.
// English contractions are read as their long forms ("there's" = "there is", "can't" =
// "cannot" = "can not"; english_contractions.h), and numbers as digits or words are one
// number: English 0-100, the round hundreds and thousands ("three hundred", "2,000"),
// Russian 0-20 and the tens ("двадцать", "двадцать один"). Code page 866 has no curly
// quotes; text coming in as UTF-8 is brought to the code page by AnswerFromUtf8, which
// takes the same stand-ins as typing does, so "don’t" and "don't" are the same answer.
//
// Proposed grade: the same words 3 ("помню"); within an edit distance of 15 % of the
// wording's folded length (at least 1) 2 ("трудно"), punctuation not counted; otherwise,
// and for an empty answer, 1 ("не помню"). The character diff and the grade come from the
// same alignment, in which typed words equal to the wording's only as a contraction or a
// number count as the wording's own. An answer proposed 1 with at least half of the
// wording's words not typed, or half of its own words not in the wording (a word with at
// most a third of its letters wrong counts as typed), gets a word-by-word comparison
// instead of the character diff.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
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

// One word of the word-by-word comparison, the words as written.
struct WordDiff {
  DiffMark mark;
  std::string wording;  // the stored word; empty for kExtra
  std::string typed;    // the typed word (a kWrong's word in its place); empty for kMissing
};

struct AnswerCheck {
  Grade proposed = Grade::kAgain;
  int distance = 0;  // edits between the compared texts, punctuation not counted
  // The wording (or the accepted variant matched), character by character, with the typed
  // extras where they fall; typed punctuation is not shown. The wording's own spaces and
  // punctuation are kept and marked as matching where they were not counted. Empty when
  // `words` holds the comparison.
  std::vector<DiffCell> diff;
  // The word-by-word comparison, in the wording's order with the typed extras where they
  // fall; filled instead of `diff` when the answer is compared word by word.
  std::vector<WordDiff> words;
  // What the check ignored or took as equal, for the learner (code page 866), e.g.
  // "There is" = "There's", 12 = twelve, знаки препинания не учтены; only for a proposed
  // 2 or 3, where they made the answer count.
  std::vector<std::string> notes;
  // The index of the accepted variant the answer equals, when it does not equal the
  // wording itself (then proposed is 3 and `diff` shows the variant).
  std::optional<std::size_t> variant;
};

// `variants`: the card's accepted answers besides the wording, as typed once (they are
// normalised here like the answer).
AnswerCheck CheckAnswer(std::string_view typed, std::string_view wording,
                        std::span<const std::string> variants = {});

// The folded text (lower case, ё as е, ends trimmed, one space); the compared words are
// taken from it.
std::string FoldAnswer(std::string_view text);

// UTF-8 text in code page 866, with the stand-ins the trainer types for typographic
// characters (platform/cp866.h: Cp866StandIn: quotes, dashes, spaces, accented letters)
// and any other character the code page lacks (or has only as a control-code glyph) as '?'.
std::string AnswerFromUtf8(std::string_view utf8);

}  // namespace veska::learning
