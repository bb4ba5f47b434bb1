/*
 * Declares the same ALPH as alphabetical_list.h, so both headers name one function.
 */
#pragma once

#include "patterns/program.h"

namespace veska {

void ALPH(Program& program);

}  // namespace veska
