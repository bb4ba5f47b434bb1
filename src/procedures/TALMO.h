/*
 * Declares three procedures working on one Program; G_OPENFILES2 also takes a RecordFile.
 */
#pragma once

#include "patterns/program.h"

namespace veska {

void TALMO(Program& program);
void G_OPENFILES(Program& program);
void G_OPENFILES2(Program& program, RecordFile& file);

}  // namespace veska
