// Not built yet: returns at once.
#include "procedures/TALMO03.h"

namespace veska {

void ALPH(Program&) {}

}  // namespace veska
