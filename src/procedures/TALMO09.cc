// Not built yet: returns at once.
#include "procedures/TALMO09.h"

namespace veska {

void R_E_P_UPD(Program&) {}

}  // namespace veska
