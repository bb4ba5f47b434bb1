// Not built yet: returns at once.
#include "procedures/TALMO15.h"

namespace veska {

void AFFEKTY_UPD(Program&) {}

}  // namespace veska
