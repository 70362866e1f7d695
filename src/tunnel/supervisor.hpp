// The tunnel supervisor and the tunnel's commands. The supervisor keeps the public address
// alive: it starts the programs of the configured order one after the other until one
// announces an address that proves to be our own server, takes a dead program back after a
// back-off, switches programs when the settings change, and checks a ready address once a
// minute. It runs while its keep-running flag and APP_RUNNING hold.
#pragma once

#include <memory>
#include <string_view>

#include "core/app_state.hpp"
#include "core/result.hpp"
#include "records/command_results.hpp"
#include "tunnel/tunnel_state.hpp"

namespace velmora::tunnel {

inline constexpr std::string_view kStoppedMessage = "Durduruldu";
inline constexpr std::string_view kSwitchingMessage = "Yeni sağlayıcıyla bağlanıyor...";
inline constexpr std::string_view kRestartingMessage = "Tünel yeniden başlatılıyor...";

// The supervisor's body, on the calling thread.
void run_tunnel_supervisor(std::shared_ptr<TunnelState> tunnel, AppState state, AppEvents app);

// Starts the supervisor on a detached thread unless one runs already; false when no thread
// could be made.
[[nodiscard]] bool spawn_tunnel_supervisor(std::shared_ptr<TunnelState> tunnel, AppState state,
                                           AppEvents app);

// start_tunnel: the first program of the configured order that starts (or the one that
// runs already), with the supervisor to see it through; answers the status then. Fails
// with the Turkish text of every program tried when none starts.
[[nodiscard]] Result<TunnelStatus> start_tunnel(const AppState& state, const AppEvents& app);

// stop_tunnel: the supervisor told to stop, the program ended, the status not running and
// not ready, no address or error, "Durduruldu" (the provider stays); never fails.
TunnelStatus stop_tunnel(TunnelState& tunnel, const AppEvents& app);

// restart_tunnel: the supervisor told to choose again with the stored settings, the ready
// flag cleared, the program ended, the status not ready, no address or error,
// "Yeni sağlayıcıyla bağlanıyor...".
void restart_tunnel(TunnelState& tunnel, const AppEvents& app);

}  // namespace velmora::tunnel
