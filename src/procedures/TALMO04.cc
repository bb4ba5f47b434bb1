// Not built yet: returns at once.
#include "procedures/TALMO04.h"

namespace veska {

void PRO_UPD(Program&) {}

}  // namespace veska
