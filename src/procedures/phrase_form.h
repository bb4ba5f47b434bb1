// PRO_UPD (module TALMO04): the phrase form; adds, changes or deletes one phrase.
#pragma once

#include "patterns/program.h"

namespace veska {

void PRO_UPD(Program& program);

}  // namespace veska
