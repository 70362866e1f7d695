#include "core/os_error.hpp"

#include <system_error>

#include <fmt/format.h>

namespace velmora {

std::string os_error_message(int error) {
  return fmt::format("{} (os error {})", std::system_category().message(error), error);
}

}  // namespace velmora
