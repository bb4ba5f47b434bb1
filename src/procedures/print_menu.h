// PRN (module TALMO11): the printing menu; where the listing goes and which listing.
#pragma once

#include "patterns/program.h"

namespace veska {

void PRN(Program& program);

}  // namespace veska
