// RUS_ENG_PODG (module TALMO06): the Russian-to-English exercise.
#pragma once

#include "patterns/program.h"

namespace veska {

void RUS_ENG_PODG(Program& program);

}  // namespace veska
