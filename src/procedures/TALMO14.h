/*
 * Declares the same AFFEKTY as affect_list.h, so both headers name one function.
 */
#pragma once

#include "patterns/program.h"

namespace veska {

void AFFEKTY(Program& program);

}  // namespace veska
