#include "core/ids.hpp"

#include <uuid/uuid.h>

namespace velmora {

std::string new_uuid_v4() {
  uuid_t raw;
  uuid_generate_random(raw);  // getrandom(2) underneath
  char text[37];
  uuid_unparse_lower(raw, text);
  return std::string(text, 36);
}

}  // namespace velmora
