// Not built yet: returns at once.
#include "procedures/TALMO18.h"

namespace veska {

void PRN_DIAL(Program&) {}

}  // namespace veska
