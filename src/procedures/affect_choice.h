// EMOT (module TALMO17): the affect code for the listing by affects.
#pragma once

#include "patterns/program.h"

namespace veska {

void EMOT(Program& program);

}  // namespace veska
