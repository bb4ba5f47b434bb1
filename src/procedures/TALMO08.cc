// Not built yet: returns at once.
#include "procedures/TALMO08.h"

namespace veska {

void ENG_RUS_PODG(Program&) {}

}  // namespace veska
