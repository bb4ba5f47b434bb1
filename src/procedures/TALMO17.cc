// Not built yet: returns at once.
#include "procedures/TALMO17.h"

namespace veska {

void EMOT(Program&) {}

}  // namespace veska
