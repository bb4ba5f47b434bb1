// PRN_NUMB (module TALMO12): the listing of the phrases in a range of numbers.
#pragma once

#include "patterns/program.h"

namespace veska {

void PRN_NUMB(Program& program);

}  // namespace veska
