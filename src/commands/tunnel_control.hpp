// What the settings save asks of the public tunnel: the program that runs now and a
// restart in the background. Until the tunnel's supervisor is part of the program there
// is no tunnel to restart: can_restart_tunnel answers false.
#pragma once

#include <optional>
#include <string>

#include "commands/command_request.hpp"
#include "core/app_state.hpp"

namespace velmora::commands {

[[nodiscard]] bool can_restart_tunnel(const AppState& state);

// The provider of the current tunnel status, read under its read lock.
[[nodiscard]] std::optional<std::string> running_tunnel_provider(const AppState& state);

// Starts a detached thread that restarts the tunnel once; the caller does not wait.
void start_tunnel_restart(const AppState& state, const AppHandle& app);

}  // namespace velmora::commands
