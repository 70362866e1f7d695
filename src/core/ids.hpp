// Record ids: random UUID version 4 texts from the system's secure random source.
#pragma once

#include <string>

namespace velmora {

// A new random UUID v4, lower-case and hyphenated ("0b6f...-4...-....-............").
[[nodiscard]] std::string new_uuid_v4();

}  // namespace velmora
