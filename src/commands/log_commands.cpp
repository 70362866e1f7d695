#include "commands/log_commands.hpp"

#include <unistd.h>

#include <climits>
#include <system_error>

#include "records/command_results.hpp"

namespace velmora::commands {

namespace {

// The running executable's path, or the empty text.
std::string executable_path() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

Result<std::string> get_install_context(const Call&) {
  // The program runs from where it is installed; there is no installation step to offer.
  return records::install_context_to_json({false, "installed", executable_path()});
}

}  // namespace velmora::commands
