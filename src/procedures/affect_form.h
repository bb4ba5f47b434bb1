// AFFEKTY_UPD (module TALMO15): the affect form; adds, changes or deletes one affect.
#pragma once

#include "patterns/program.h"

namespace veska {

void AFFEKTY_UPD(Program& program);

}  // namespace veska
