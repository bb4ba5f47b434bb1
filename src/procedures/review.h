// REVIEW: the learner's review, opened with F2 from GAME for the learner in LEARNER_NUMB.
// One card at a time: a phrase in one language, the learner types its translation,
// Enter checks it, and the learner grades how well it was remembered; the schedule of
// every card lives in the review history (learning/review_history.h). F4 chooses what is
// asked (procedures/review_scope_window.h), F9 the learner's settings
// (procedures/review_settings_window.h).
#pragma once

#include "patterns/key_help.h"
#include "patterns/program.h"

namespace veska {

void REVIEW(Program& program);

// The keys of the review, as its F1 help lists them.
const KeyTable& ReviewKeys();

// The phrase `number` was deleted from the dictionary: its cards leave every learner's
// history (their reviews stay in the log, marked), so that a phrase added under the same
// number starts anew. Without a history nothing happens; the review notices a replaced
// phrase by its wordings too.
void RetireDeletedPhrase(Program& program, long number);

}  // namespace veska
