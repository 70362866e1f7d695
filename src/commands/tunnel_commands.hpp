// The tunnel commands: the status copy, and (with the tunnel supervisor) starting,
// stopping and the program search.
#pragma once

#include <string>

#include "commands/call.hpp"
#include "core/result.hpp"

namespace velmora::commands {

// A copy of the whole TunnelStatus taken under its read lock.
[[nodiscard]] Result<std::string> get_tunnel_status(const Call& call);

}  // namespace velmora::commands
