// The program's version text, shown in the title of the program-stop screen.
#pragma once

#include <string_view>

namespace veska {

inline constexpr std::string_view kVersionText = "VESKA 1.0";

}  // namespace veska
