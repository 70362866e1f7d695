// The operating system's message for an errno value, as failures pass it on: the
// system's text followed by " (os error N)", for example
// "No such file or directory (os error 2)".
#pragma once

#include <string>

namespace velmora {

[[nodiscard]] std::string os_error_message(int error);

}  // namespace velmora
