#include "commands/app_commands.hpp"

#include <fmt/format.h>

#include "commands/json_out.hpp"

namespace velmora::commands {

Result<std::string> get_app_version(const Call&) { return json_text(app_version); }

Result<std::string> install_to_applications(const Call&) { return std::string(json_null); }

Result<std::string> pending(const Call& call) {
  return fail(fmt::format("Komut henüz hazır değil: {}", call.name()));
}

Result<HandOff> pending_async(const Call& call) {
  return fail(fmt::format("Komut henüz hazır değil: {}", call.name()));
}

}  // namespace velmora::commands
