// R_E_P_UPD: the answer window of RUS_ENG_PODG. Shows the English wording of the phrase
// beside the list's row for four seconds, then writes the phrase by ACTION.
#include "procedures/TALMO09.h"

#include "patterns/training.h"

namespace veska {

namespace {

const ScreenDesc& AnswerScreen() {
  static const ScreenDesc desc = [] {
    ScreenDesc d;
    d.lines = 3;
    d.columns = 36;
    d.position = ScreenPosition{3, 44};
    d.colour = 0x1a;  // light green on blue
    d.items = {
        DisplayText(2, 1, 35, kAnswerLine1, Attr(0x1b)),
        DisplayText(3, 1, 35, kAnswerLine2, Attr(0x1b)),
        PassThrough(3, 36),  // field 1: opening
        PassThrough(3, 36),  // field 2: closing, writes the phrase
        Pause(3, 36),        // field 3: confirms a delete
    };
    return d;
  }();
  return desc;
}

}  // namespace

void R_E_P_UPD(Program& program) {
  RunAnswerWindow(program, AnswerScreen(), phr::PHR_RUSS1, phr::PHR_RUSS2);
}

}  // namespace veska
