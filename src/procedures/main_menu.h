// TALMO_ (module TALMO01): the main menu.
#pragma once

#include "patterns/program.h"

namespace veska {

void TALMO_(Program& program);

}  // namespace veska
