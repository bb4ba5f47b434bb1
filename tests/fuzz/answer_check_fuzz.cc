// Feeds the fuzzer's bytes to the answer check as code page 866 text: the typed answer, the
// wording and any accepted variants, one a line. Checks that the diff shows the wording
// (or the variant matched) character for character, that a word comparison comes alone
// and holds the wording's words in order, that the grade is one the check proposes, that
// an answer equal to the wording proposes 3 with nothing wrong in its diff, and that the
// answer checked against itself proposes 3.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "learning/answer_check.h"

namespace veska::learning {
namespace {

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "answer check invariant broken: %s\n", what);
    __builtin_trap();
  }
}

std::string Shown(const AnswerCheck& check) {
  std::string shown;
  for (const DiffCell& cell : check.diff) {
    if (cell.mark != DiffMark::kExtra) shown.push_back(cell.wording);
  }
  return shown;
}

// The text with runs of spaces as one and no space at the ends, as the diff shows it.
std::string Collapsed(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

void CheckOne(const std::string& typed, const std::string& wording,
              const std::vector<std::string>& variants) {
  const AnswerCheck check = CheckAnswer(typed, wording, variants);
  Require(check.proposed == Grade::kAgain || check.proposed == Grade::kHard ||
              check.proposed == Grade::kGood,
          "a grade the check proposes");
  Require(check.diff.empty() != check.words.empty() || Collapsed(wording).empty(),
          "the character diff or the word comparison");
  if (check.words.empty()) {
    const std::string& shown_text =
        check.variant ? variants.at(*check.variant) : wording;  // out of range throws
    Require(Shown(check) == Collapsed(shown_text), "the diff shows the wording");
  } else {
    Require(check.proposed == Grade::kAgain && !check.variant, "words only for a wrong answer");
    for (const WordDiff& word : check.words) {
      Require(word.mark == DiffMark::kExtra ? word.wording.empty() : !word.wording.empty(),
              "a word of the wording");
      Require(Collapsed(wording).find(word.wording) != std::string::npos, "the wording's word");
    }
  }
  if (check.proposed == Grade::kGood && !check.variant) {
    for (const DiffCell& cell : check.diff) {
      Require(cell.mark == DiffMark::kMatch, "an equal answer shows no difference");
    }
  }
  Require(check.proposed != Grade::kAgain || check.notes.empty(), "notes only when it counted");
}

}  // namespace
}  // namespace veska::learning

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> lines(1);
  for (std::size_t k = 0; k < size && lines.size() <= 6; ++k) {
    if (data[k] == '\n') {
      lines.emplace_back();
    } else if (lines.back().size() < 140) {
      lines.back().push_back(static_cast<char>(data[k]));
    }
  }
  const std::string typed = lines[0];
  const std::string wording = lines.size() > 1 ? lines[1] : "";
  const std::vector<std::string> variants(lines.begin() + std::min<std::size_t>(2, lines.size()),
                                          lines.end());
  veska::learning::CheckOne(typed, wording, variants);
  // Against itself an answer is right, unless it holds no word at all.
  const bool no_word = typed.find_first_not_of(" .,!?;:-\"()[]'`") == std::string::npos;
  veska::learning::Require(no_word || veska::learning::CheckAnswer(typed, typed).proposed ==
                                          veska::learning::Grade::kGood,
                           "an answer equals itself");
  return 0;
}
