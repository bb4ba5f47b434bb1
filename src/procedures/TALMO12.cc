// Not built yet: returns at once.
#include "procedures/TALMO12.h"

namespace veska {

void PRN_NUMB(Program&) {}

}  // namespace veska
