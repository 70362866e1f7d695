// TunnelState: the public tunnel's shared state, held in AppState as `tunnel`. It owns the
// current TunnelStatus behind a reader-writer lock, the running tunnel program in a
// locked slot of its own, and the atomic flags through which the supervisor is told to
// stop, to switch provider, or that the address is ready. Also the `tunnel-status` event.
//
// Readers copy the status under the read lock and let it go at once; the writers are the
// tunnel's own operations (start, stop, restart, the supervisor, the stored-address
// adoption), each followed by emit_tunnel_status.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

#include "records/command_results.hpp"

namespace velmora::platform { class LaunchedProcess; }

namespace velmora::tunnel {

using records::TunnelStatus;

inline constexpr std::string_view kStartingMessage = "Bağlantı başlatılıyor...";
inline constexpr std::string_view kReadyMessage = "Hazır — müşteri linkleri çalışır";
inline constexpr std::string_view kTunnelStatusEvent = "tunnel-status";

// What the tunnel needs of the application handle: sending an event with its JSON payload
// to the page. An empty function stands for an absent handle.
using AppEvents = std::function<void(std::string_view event, std::string payload_json)>;

struct AddressWatch;
struct TunnelEnvironment;

// The tunnel program that runs now: which provider it serves, its place in the order it
// was chosen from, and what its output has told so far.
struct TunnelProgram {
  std::string provider;
  std::unique_ptr<platform::LaunchedProcess> process;
  std::shared_ptr<AddressWatch> watch;
  std::size_t plan_index = 0;
};

class TunnelState {
 public:
  TunnelState();
  ~TunnelState();
  TunnelState(const TunnelState&) = delete;
  TunnelState& operator=(const TunnelState&) = delete;

  // A copy of the whole status as it stands at one moment. (Inline: the delivery code
  // reads it without linking the tunnel library, which itself builds on deliveries.)
  [[nodiscard]] TunnelStatus status() const {
    std::shared_lock lock(status_mutex_);
    return status_;
  }

  // Runs `change(TunnelStatus&)` under the write lock.
  template <class Change>
  void update(Change&& change) {
    std::unique_lock lock(status_mutex_);
    std::forward<Change>(change)(status_);
  }

  // The supervisor runs while this and APP_RUNNING hold.
  std::atomic<bool> keep_running{true};
  // Asks the supervisor to drop the running program and choose again.
  std::atomic<bool> switch_provider{false};
  // The current address has passed its check.
  std::atomic<bool> ready{false};
  // bore's relay was answered by an internet provider's block page on this network.
  std::atomic<bool> bore_blocked{false};

  // The slot of the running program. Whoever takes it out stops it.
  std::mutex program_mutex;
  TunnelProgram program;

  // Held while a program is chosen and started, so that two starts never race.
  std::mutex launch_mutex;
  // Set while a supervisor thread runs (there is at most one).
  std::atomic<bool> supervisor_running{false};

  // Where the tunnel meets the world, set once at start-up (tests set their own).
  void set_environment(std::shared_ptr<const TunnelEnvironment> environment);
  [[nodiscard]] std::shared_ptr<const TunnelEnvironment> environment() const;

 private:
  friend void emit_tunnel_status(const TunnelState&, const AppEvents&);
  mutable std::shared_mutex status_mutex_;
  TunnelStatus status_;
  mutable std::mutex environment_mutex_;
  std::shared_ptr<const TunnelEnvironment> environment_;
};

// Not running, not ready, no address, error or provider, "Bağlantı başlatılıyor...";
// no program; keep-running set, every other flag clear.
[[nodiscard]] std::shared_ptr<TunnelState> new_tunnel_state();

// Ends the running program: when the slot is free it takes the program out, stops its
// whole process group (SIGTERM, a tenth of a second, then SIGKILL) and leaves the slot
// empty; when another thread holds the slot it only sets the provider-switch flag.
void stop_tunnel_process(TunnelState& tunnel);

// Stops a program taken out of the slot, as stop_tunnel_process does.
void stop_program(TunnelProgram program);

// Sends `tunnel-status` with the current status (written by serialize_tunnel_status) to
// the page; nothing without a handle. The status's read lock is held while it is sent.
void emit_tunnel_status(const TunnelState& tunnel, const AppEvents& app);

}  // namespace velmora::tunnel
