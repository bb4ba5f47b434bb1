// ENG_RUS_PODG (module TALMO08): the English-to-Russian exercise.
#pragma once

#include "patterns/program.h"

namespace veska {

void ENG_RUS_PODG(Program& program);

}  // namespace veska
