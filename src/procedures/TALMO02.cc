// Not built yet: returns at once.
#include "procedures/TALMO02.h"

namespace veska {

void PROSMOTR(Program&) {}

}  // namespace veska
