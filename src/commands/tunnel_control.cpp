#include "commands/tunnel_control.hpp"

#include "tunnel/tunnel_state.hpp"

namespace velmora::commands {

bool can_restart_tunnel(const AppState&) { return false; }

std::optional<std::string> running_tunnel_provider(const AppState& state) {
  if (!state.tunnel) return std::nullopt;
  return state.tunnel->status().provider;
}

void start_tunnel_restart(const AppState&, const AppHandle&) {}

}  // namespace velmora::commands
