// E_R_P_UPD: the answer window of ENG_RUS_PODG. Shows the Russian wording of the phrase
// beside the list's row for four seconds, then writes the phrase by ACTION.
#include "procedures/TALMO10.h"

#include "patterns/training.h"

namespace veska {

namespace {

const ScreenDesc& AnswerScreen() {
  static const ScreenDesc desc = [] {
    ScreenDesc d;
    d.lines = 3;
    d.columns = 35;
    d.position = ScreenPosition{2, 45};
    d.colour = 0x0a;  // light green on black
    d.items = {
        DisplayText(2, 1, 35, kAnswerLine1, Attr(0x0a)),
        DisplayText(3, 1, 35, kAnswerLine2, Attr(0x0a)),
        PassThrough(3, 36),  // field 1: opening
        PassThrough(3, 36),  // field 2: closing, writes the phrase
        Pause(3, 36),        // field 3: confirms a delete
    };
    return d;
  }();
  return desc;
}

}  // namespace

void E_R_P_UPD(Program& program) {
  RunAnswerWindow(program, AnswerScreen(), phr::PHR_ENGL1, phr::PHR_ENGL2);
}

}  // namespace veska
