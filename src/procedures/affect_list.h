// AFFEKTY (module TALMO14): the affect catalogue.
#pragma once

#include "patterns/program.h"

namespace veska {

void AFFEKTY(Program& program);

}  // namespace veska
