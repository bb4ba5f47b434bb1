// Not built yet: returns at once.
#include "procedures/TALMO10.h"

namespace veska {

void E_R_P_UPD(Program&) {}

}  // namespace veska
