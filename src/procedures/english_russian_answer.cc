// E_R_P_UPD (module TALMO10): the answer window of ENG_RUS_PODG. Shows the Russian wording of the
// phrase beside the list's row for four seconds, then writes the phrase by ACTION.
#include "procedures/english_russian_answer.h"

#include "patterns/training.h"

namespace veska {

namespace {

// Beside the list's row, to the right of the phrase; light green on black.
const ScreenDesc& AnswerScreen() {
  static const ScreenDesc desc = AnswerWindowScreen(35, ScreenPosition{2, 45}, 0x0a, 0x0a);
  return desc;
}

}  // namespace

void E_R_P_UPD(Program& program) {
  RunAnswerWindow(program, AnswerScreen(), phr::PHR_ENGL1, phr::PHR_ENGL2);
}

}  // namespace veska
