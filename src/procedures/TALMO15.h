/*
 * Declares AFFEKTY_UPD, the form that the AFFEKTY list opens for its entries.
 */
#pragma once

#include "patterns/program.h"

namespace veska {

void AFFEKTY_UPD(Program& program);

}  // namespace veska
