// TALMO (module TALMO): the program from start to end, and the opening of the data files
// (G_OPENFILES for both, G_OPENFILES2 for one, repairing what it can).
#pragma once

#include "patterns/program.h"

namespace veska {

void TALMO(Program& program);
void G_OPENFILES(Program& program);
void G_OPENFILES2(Program& program, RecordFile& file);

}  // namespace veska
