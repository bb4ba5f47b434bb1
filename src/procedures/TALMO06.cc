// Not built yet: returns at once.
#include "procedures/TALMO06.h"

namespace veska {

void RUS_ENG_PODG(Program&) {}

}  // namespace veska
