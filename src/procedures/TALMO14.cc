// Not built yet: returns at once.
#include "procedures/TALMO14.h"

namespace veska {

void AFFEKTY(Program&) {}

}  // namespace veska
