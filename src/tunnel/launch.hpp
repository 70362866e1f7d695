// Starting a tunnel program and taking its address: the steps that the tunnel commands and
// the supervisor share. Each step that changes the status sends `tunnel-status`.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/app_state.hpp"
#include "core/result.hpp"
#include "tunnel/providers.hpp"
#include "tunnel/tunnel_state.hpp"

namespace velmora::tunnel {

// The record of the running tunnel programs in the data folder: a leftover of a run that
// could not end its program is ended at the next start.
inline constexpr std::string_view kChildRecordName = "tunnel-programs";

// The program's own environment: the download server's port, the data folder, the folder
// of the running program, the public relay and resolver, and a launcher that records its
// programs in the data folder.
[[nodiscard]] TunnelEnvironment default_environment(const AppState& state);

// The environment set on the state's tunnel, else default_environment(state).
[[nodiscard]] std::shared_ptr<const TunnelEnvironment> environment_of(const AppState& state);

// The plans of the stored settings, in order.
[[nodiscard]] std::vector<TunnelPlan> current_order(const AppState& state);

// Starts the first program of the order, from plan `from` on, that starts, and puts it into
// the slot with its output readers: status running, not ready, "<program> tüneli
// başlatılıyor...". A program already in the slot is left running and its plan answered.
// When none starts the status says why and the failure names every program tried.
[[nodiscard]] Result<std::size_t> launch_from(const AppState& state, const AppEvents& app,
                                              std::size_t from);

// Takes the program out of the slot (waiting for the slot) and stops its process group.
void end_tunnel_program(TunnelState& tunnel);

// Whether a program runs in the slot now, and its plan and output when it does.
struct RunningProgram {
  std::size_t plan_index = 0;
  std::string provider;
  std::shared_ptr<AddressWatch> watch;
  std::optional<int> exit_code;  // set once it has ended
};
[[nodiscard]] std::optional<RunningProgram> running_program(TunnelState& tunnel);

// A new address passed its check: stored in `public_download_url`, the status ready with
// "Hazır — müşteri linkleri çalışır", the ready flag set, the event sent, and the renewal
// of stale customer links started on a thread of its own.
void become_ready(const AppState& state, const AppEvents& app, const std::string& provider,
                  const std::string& url);

// The program of `provider` failed (`error`): stops it; the status not running, not ready,
// with the error and `message`.
void report_failure(const AppState& state, const AppEvents& app, const std::string& provider,
                    const std::string& error, std::string_view message);

}  // namespace velmora::tunnel
