// Not built yet: returns at once.
#include "procedures/TALMO07.h"

namespace veska {

void DIALOG(Program&) {}

}  // namespace veska
