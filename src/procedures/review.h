// REVIEW: the learner's review, opened with F2 from GAME for the learner in LEARNER_NUMB.
// One card at a time: a phrase in one language, the learner types its translation,
// Enter checks it, and the learner grades how well it was remembered; the schedule of
// every card lives in the review history (learning/review_history.h).
#pragma once

#include "patterns/program.h"

namespace veska {

void REVIEW(Program& program);

}  // namespace veska
