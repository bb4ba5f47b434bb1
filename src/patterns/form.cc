#include "patterns/form.h"

namespace veska {

void RunForm(Program&, const FormSpec&, Variables) {}

}  // namespace veska
