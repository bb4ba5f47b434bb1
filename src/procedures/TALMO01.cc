// Not built yet: returns at once.
#include "procedures/TALMO01.h"

namespace veska {

void TALMO_(Program&) {}

}  // namespace veska
