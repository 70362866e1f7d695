// The log lists (audit and activity, newest first, with their default limits) and the
// installation query.
#pragma once

#include <string>

#include "commands/call.hpp"
#include "core/result.hpp"

namespace velmora::commands {

[[nodiscard]] Result<std::string> list_audit(const Call& call);
[[nodiscard]] Result<std::string> list_activity(const Call& call);
[[nodiscard]] Result<std::string> get_install_context(const Call& call);

}  // namespace velmora::commands
