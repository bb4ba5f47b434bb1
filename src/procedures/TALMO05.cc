// Not built yet: returns at once.
#include "procedures/TALMO05.h"

namespace veska {

void GAME(Program&) {}

}  // namespace veska
