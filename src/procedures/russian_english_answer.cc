// R_E_P_UPD (module TALMO09): the answer window of RUS_ENG_PODG. Shows the English wording of the
// phrase beside the list's row for four seconds, then writes the phrase by ACTION.
#include "procedures/russian_english_answer.h"

#include "patterns/training.h"

namespace veska {

namespace {

// Beside the list's row, to the right of the phrase; light green on blue.
const ScreenDesc& AnswerScreen() {
  static const ScreenDesc desc = AnswerWindowScreen(36, ScreenPosition{3, 44}, 0x1a, 0x1b);
  return desc;
}

}  // namespace

void R_E_P_UPD(Program& program) {
  RunAnswerWindow(program, AnswerScreen(), phr::PHR_RUSS1, phr::PHR_RUSS2);
}

}  // namespace veska
