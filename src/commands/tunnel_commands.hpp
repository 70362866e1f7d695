// The tunnel commands: starting and stopping the public tunnel, its status, and which
// tunnel programs are installed.
#pragma once

#include <string>

#include "commands/call.hpp"
#include "core/result.hpp"

namespace velmora::commands {

// The first program of the configured order that starts; answers TunnelStatus.
[[nodiscard]] Result<std::string> start_tunnel(const Call& call);
// Asynchronous: the job holds only the tunnel state and the application handle.
[[nodiscard]] Result<HandOff> stop_tunnel(const Call& call);
// A copy of the whole TunnelStatus taken under its read lock.
[[nodiscard]] Result<std::string> get_tunnel_status(const Call& call);
// TunnelTools: cloudflared, ngrok and bore found and answering their version query.
[[nodiscard]] Result<std::string> get_tunnel_tools(const Call& call);

}  // namespace velmora::commands
