// The settings page: the whole record read and saved. A save that changes the studio's
// kind empties the workspace in the same transaction as the new settings; a change of the
// tunnel configuration, or a chosen tunnel program that is not the one running, restarts
// the public tunnel.
#pragma once

#include <optional>
#include <string>

#include "commands/call.hpp"
#include "core/result.hpp"
#include "records/app_settings.hpp"

namespace velmora::commands {

[[nodiscard]] Result<std::string> get_settings(const Call& call);
[[nodiscard]] Result<std::string> save_settings(const Call& call);

// Whether saving `next` over `old` restarts the tunnel, given the program that runs now.
[[nodiscard]] bool tunnel_restart_wanted(const records::AppSettings& old,
                                         const records::AppSettings& next,
                                         const std::optional<std::string>& running_provider);

}  // namespace velmora::commands
