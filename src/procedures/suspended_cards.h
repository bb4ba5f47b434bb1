// SUSPENDED_CARDS: the suspended cards of a learner (F8 in the review's statistics), a
// window over the statistics: one line per card (number, direction, question) and a bar;
// Enter or F8 resumes the card under the bar (it is asked again from the next pick on),
// Esc goes back.
#pragma once

#include <functional>
#include <string>

#include "learning/card.h"
#include "learning/review_history.h"
#include "patterns/key_help.h"
#include "patterns/program.h"

namespace veska {

// `question` gives the question of a card, code page 866 (empty when its phrase is gone).
// True when a card was resumed.
bool SUSPENDED_CARDS(Program& program, learning::ReviewHistory& history, int learner,
                     const std::function<std::string(const learning::CardKey&)>& question);

// The keys of the window: its first row resumes, its second goes back.
const KeyTable& SuspendedCardsKeys();

}  // namespace veska
