#include "tunnel/tunnel_state.hpp"

#include <chrono>

#include "platform/process.hpp"
#include "tunnel/address_watch.hpp"
#include "tunnel/providers.hpp"

namespace velmora::tunnel {

namespace {
// SIGTERM first, then SIGKILL after this: five looks, 20 ms apart.
constexpr std::chrono::milliseconds kStopGrace{100};
}  // namespace

TunnelState::TunnelState() { status_.message = std::string(kStartingMessage); }

TunnelState::~TunnelState() = default;

void TunnelState::set_environment(std::shared_ptr<const TunnelEnvironment> environment) {
  std::lock_guard lock(environment_mutex_);
  environment_ = std::move(environment);
}

std::shared_ptr<const TunnelEnvironment> TunnelState::environment() const {
  std::lock_guard lock(environment_mutex_);
  return environment_;
}

std::shared_ptr<TunnelState> new_tunnel_state() { return std::make_shared<TunnelState>(); }

void stop_program(TunnelProgram program) {
  if (program.process) (void)program.process->stop(kStopGrace);
}

void stop_tunnel_process(TunnelState& tunnel) {
  std::unique_lock slot(tunnel.program_mutex, std::try_to_lock);
  if (!slot) {
    tunnel.switch_provider = true;
    return;
  }
  TunnelProgram program = std::exchange(tunnel.program, TunnelProgram{});
  slot.unlock();
  stop_program(std::move(program));
}

void emit_tunnel_status(const TunnelState& tunnel, const AppEvents& app) {
  if (!app) return;
  std::shared_lock lock(tunnel.status_mutex_);
  app(kTunnelStatusEvent, records::serialize_tunnel_status(tunnel.status_));
}

}  // namespace velmora::tunnel
