// The data tool reads and writes wordings with the storage's split and join rule.
#pragma once

#include "storage/wording.h"

namespace veska::tools {

using storage::JoinWording;
using storage::kHalfLength;
using storage::kWordingLength;
using storage::SplitWording;

}  // namespace veska::tools
