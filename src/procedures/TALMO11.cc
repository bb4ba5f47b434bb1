// Not built yet: returns at once.
#include "procedures/TALMO11.h"

namespace veska {

void PRN(Program&) {}

}  // namespace veska
