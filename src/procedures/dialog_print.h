// PRN_DIAL (module TALMO18): prints the dialog list's phrase as one line of a transcript.
#pragma once

#include "patterns/program.h"

namespace veska {

void PRN_DIAL(Program& program);

}  // namespace veska
