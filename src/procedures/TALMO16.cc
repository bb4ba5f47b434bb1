// Not built yet: returns at once.
#include "procedures/TALMO16.h"

namespace veska {

void DIAPAZ_NUMB(Program&) {}

}  // namespace veska
