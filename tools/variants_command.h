// veska-data variants: the answers a learner accepted as right in the review ("Запомнить
// ответ как верный?"), listed or removed one at a time.
//
//   variants --learner N                                    UTF-8 TSV: phrase, direction,
//                                                           variant
//   variants --learner N --remove PHRASE DIRECTION VARIANT  removes that one
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "learning/card.h"
#include "veska_data.h"

namespace veska::tools {

inline constexpr std::string_view kVariantsHelp =
    "Usage: veska-data variants --learner N [--remove PHRASE DIRECTION VARIANT]\n"
    "Writes the answers learner N accepted as right in the review (after a check that\n"
    "proposed 1 or 2 and a grade of 3 or 4) as UTF-8 TSV with a header: phrase, direction\n"
    "(ru-en, en-ru), variant. An answer equal to a variant of its card proposes 3.\n"
    "--remove takes one back: the phrase number, the direction and the variant as listed\n"
    "(quote it); exit status 1 when the learner has no such variant.\n";

struct VariantsRequest {
  int learner = 0;
  bool remove = false;
  int phrase = 0;
  learning::Direction direction = learning::Direction::kRussianToEnglish;
  std::string variant;  // UTF-8
};

// nullopt with `problem` said for arguments the command does not take.
std::optional<VariantsRequest> ParseVariants(const std::vector<std::string>& args,
                                             std::string* problem);
int Variants(const Options& options, const VariantsRequest& request, std::ostream& out,
             std::ostream& err);

}  // namespace veska::tools
