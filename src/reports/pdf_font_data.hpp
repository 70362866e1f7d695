// The two font files of every PDF report, DejaVu Sans Book and Bold (fonts-dejavu-core),
// carried inside the program: they are copied into the binary at build time.
#pragma once

#include <string_view>

namespace velmora::reports {

[[nodiscard]] std::string_view dejavu_sans_regular_data();
[[nodiscard]] std::string_view dejavu_sans_bold_data();

}  // namespace velmora::reports
