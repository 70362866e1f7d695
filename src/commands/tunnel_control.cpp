#include "commands/tunnel_control.hpp"

#include <system_error>
#include <thread>

#include "tunnel/supervisor.hpp"
#include "tunnel/tunnel_state.hpp"

namespace velmora::commands {

bool can_restart_tunnel(const AppState& state) { return state.tunnel != nullptr; }

std::optional<std::string> running_tunnel_provider(const AppState& state) {
  if (!state.tunnel) return std::nullopt;
  return state.tunnel->status().provider;
}

namespace {

// The restart, then the supervisor (again, should the tunnel have been stopped), so that
// the new settings take effect at once.
void tunnel_restart_thread(AppState state, decltype(AppHandle::emit) emit) {
  tunnel::restart_tunnel(*state.tunnel, emit);
  state.tunnel->keep_running = true;
  (void)tunnel::spawn_tunnel_supervisor(state.tunnel, state, emit);
}

}  // namespace

void start_tunnel_restart(const AppState& state, const AppHandle& app) {
  try {
    std::thread(tunnel_restart_thread, state, app.emit).detach();
  } catch (const std::system_error&) {
    // Nothing restarts; the next start of the program sets the tunnel up.
  }
}

}  // namespace velmora::commands
