// PRN_EMOT (module TALMO13): the listing of the phrases of one affect.
#pragma once

#include "patterns/program.h"

namespace veska {

void PRN_EMOT(Program& program);

}  // namespace veska
