// The program's version text (also the project version in CMakeLists.txt).
#pragma once

#include <string_view>

namespace velmora {

inline constexpr std::string_view kVersion = "0.1.16";

}  // namespace velmora
