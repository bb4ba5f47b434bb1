// Checks a spoken answer: the grammar the recogniser hears the learner's phrases with, and
// the verdict on what it heard. Pure: the recogniser and its dictionary are reached only
// through what the caller passes in.
//
// The grammar holds every English wording of the dictionary as one path, so the expected
// wording competes with all the others, and beside them a garbage loop (any sequence of
// the model's phones, each at a cost): speech that is none of the phrases (or noise) is
// taken by the loop, and is rejected, instead of being forced into the closest phrase. A
// heard phrase matches when the typed check (answer_check.h) finds it the same as the
// expected wording (contractions, numbers and punctuation as there), and the grade is
// proposed as for a typed answer.
//
// Words: letters lower-cased, the apostrophe inside a word kept (the backquote as the
// apostrophe), anything else a break. Numbers in digits are the words a speaker says:
// "25" "twenty five", "2,000" "two thousand", "1st" "first", "21st" "twenty first", "1.5"
// "one point five"; a number with a leading zero ("007") digit by digit, "oh" for the
// zeros. A word the model's dictionary lacks is made of two of its words ("lazybones" =
// "lazy" + "bones"; a final y after a known word is said as in "scaredy"); a wording with a
// word that cannot be made so (a foreign name) is left out of the grammar, and that phrase
// cannot be checked by ear.
//
// Accents: the model's dictionary is American. Each word of the grammar may also be heard
// in a British pronunciation derived from the American one (the r after a vowel silent,
// "have" and "can't" with the open a, "day" with a lower start), added to the recogniser
// as the word's alternative ("can't(2)").
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "learning/answer_check.h"

namespace veska::learning {

// The phones of a word in the model's dictionary (space separated), nullopt when absent.
using PhonesOf = std::function<std::optional<std::string>(std::string_view word)>;

// The words of `wording` as the recogniser's dictionary spells them.
std::vector<std::string> SpokenWords(std::string_view wording);

// Rules of the British pronunciations, as bits. Chosen with hear_bench on the even
// phrase numbers (en-gb, en-us and the Russian voice): each of these three raised en-gb;
// the rounded vowel of "not" (N AO T) and "go" as G ER W did not, and are left out.
enum AccentRule : unsigned {
  kNonRhotic = 1,  // "here" HH IY R as HH IY AH, "word" W ER D as W AH D
  kTrap = 2,       // "have" HH AE V, "can't" K AE N T with the open a: HH AA V, K AA N T
  kFace = 4,       // "day" D EY as D AY, the lower start of the south of England
};

struct SpokenGrammarOptions {
  // The probability of each phone of the garbage loop: the higher, the more speech the
  // loop takes from the phrases (rejected). Chosen with hear_bench on the even phrase
  // numbers as the most phrases accepted while the words of a phrase in the reverse
  // order are taken for a phrase no more often than before the accents and the wider
  // beams (about 9 %): 0.12 accepted one more en-gb phrase in 100 but took 11 % of the
  // Russian voice's reversals; 0.15 takes 4-7 %, 0.2 3-5 % for a point less accepted.
  double phone_cost = 0.15;
  unsigned accent_rules = kNonRhotic | kTrap | kFace;
};

// `phones` (the model's American pronunciation) by the accent rules; `phones` itself when
// no rule applies.
std::string AccentPhones(std::string_view phones, unsigned rules);

struct SpokenGrammar {
  std::string fsg;  // a finite-state grammar in the Sphinx FSG text format
  struct AddedWord {
    std::string word;
    std::string phones;
  };
  // Words to add to the recogniser's dictionary: the made words, the accents'
  // alternatives ("can't(2)") and the garbage loop's.
  std::vector<AddedWord> added;
  // Per wording, its words in the grammar; empty for a wording left out.
  std::vector<std::vector<std::string>> words;
  // The words that left a wording out, each once, in order of appearance.
  std::vector<std::string> unknown;
};

// The grammar of `wordings` (code page 866 text, as stored).
SpokenGrammar BuildSpokenGrammar(std::span<const std::string> wordings, const PhonesOf& phones_of,
                                 const SpokenGrammarOptions& options = {});

struct SpokenVerdict {
  // The wording heard (its index in the grammar's wordings); nullopt when the recogniser
  // heard nothing, or speech that is none of the phrases.
  std::optional<std::size_t> heard;
  bool matched = false;  // the heard wording is the expected one by the typed check's rules
  AnswerCheck check;     // the heard wording checked as a typed answer (empty: nothing heard)
};

// The verdict on the recogniser's `hypothesis` for wording `expected` of the grammar, with the
// card's accepted `variants` as for a typed answer.
SpokenVerdict JudgeHeard(const SpokenGrammar& grammar, std::span<const std::string> wordings,
                         std::string_view hypothesis, std::size_t expected,
                         std::span<const std::string> variants = {});

}  // namespace veska::learning
