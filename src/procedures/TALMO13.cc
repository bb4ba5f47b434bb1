// Not built yet: returns at once.
#include "procedures/TALMO13.h"

namespace veska {

void PRN_EMOT(Program&) {}

}  // namespace veska
