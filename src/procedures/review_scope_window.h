// REVIEW_SCOPE: "Что повторять", F4 in the review: a window over the review with six rows
// and a bar: all phrases, one affect (its code asked, the affect file's name shown after
// it), one deck (chosen from the review database's decks), a range of phrase numbers
// (asked from-to), the direction (both, Russian to English, English to Russian) and the
// order (the picker's, or new cards first). Enter on a row chooses it (the last two rows
// toggle); Esc closes the window.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "learning/review_history.h"
#include "learning/review_scope.h"
#include "patterns/key_help.h"
#include "patterns/program.h"

namespace veska {

// `affect_name` gives the name of an affect code (code page 866), empty when the affect
// file has no such code; `live` holds the numbers of the dictionary's phrases, which the
// decks' counts take (learning::LiveDecks). Returns the scope as the learner left the
// window.
learning::ReviewScope REVIEW_SCOPE(
    Program& program, const learning::ReviewHistory& history, const learning::ReviewScope& scope,
    const std::function<std::string(const std::string&)>& affect_name,
    const std::vector<int>& live);

// The keys of the window: its first row chooses, its second closes.
const KeyTable& ReviewScopeKeys();

}  // namespace veska
