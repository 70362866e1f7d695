#include "commands/tunnel_control.hpp"

namespace velmora::commands {

bool can_restart_tunnel(const AppState&) { return false; }

std::optional<std::string> running_tunnel_provider(const AppState&) { return std::nullopt; }

void start_tunnel_restart(const AppState&, const AppHandle&) {}

}  // namespace velmora::commands
