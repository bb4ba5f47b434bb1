/*
 * Declares DIALOG, which takes only the Program and returns no result.
 */
#pragma once

#include "patterns/program.h"

namespace veska {

void DIALOG(Program& program);

}  // namespace veska
