// PROSMOTR (module TALMO02): the phrase dictionary in number order.
#pragma once

#include "patterns/program.h"

namespace veska {

void PROSMOTR(Program& program);

}  // namespace veska
