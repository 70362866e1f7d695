#include "tunnel/supervisor.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "core/running.hpp"
#include "core/url.hpp"
#include "delivery/public_base.hpp"
#include "tunnel/address_watch.hpp"
#include "tunnel/http_get.hpp"
#include "tunnel/launch.hpp"
#include "tunnel/public_check.hpp"

namespace velmora::tunnel {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Checks of a ready address that may fail in a row before its program is started again.
constexpr int kHealthFailuresAllowed = 3;
// Deaths of one program, without an address in between, before the next one is tried.
constexpr int kDeathsPerProgram = 3;

// The address the ngrok agent's local API gives for its tunnel (https preferred).
std::optional<std::string> ngrok_api_address(const std::string& api) {
  auto answer = http_get({.url = api + "/api/tunnels", .timeout = milliseconds(1000)});
  if (!answer || answer->status != 200) return std::nullopt;
  const auto doc = nlohmann::json::parse(answer->body, nullptr, false);
  if (!doc.is_object() || !doc.contains("tunnels") || !doc["tunnels"].is_array()) return std::nullopt;
  std::optional<std::string> found;
  for (const auto& entry : doc["tunnels"]) {
    if (!entry.is_object() || !entry.contains("public_url") || !entry["public_url"].is_string()) continue;
    std::string url = entry["public_url"].get<std::string>();
    if (url.starts_with("https://")) return url;
    if (!found && url.starts_with("http://")) found = std::move(url);
  }
  return found;
}

class Supervisor {
 public:
  Supervisor(std::shared_ptr<TunnelState> tunnel, AppState state, AppEvents app)
      : tunnel_(std::move(tunnel)), state_(std::move(state)), app_(std::move(app)),
        env_(environment_of(state_)), backoff_(env_->timings.backoff_first) {}

  void run() {
    while (running()) {
      if (tunnel_->switch_provider.exchange(false)) switch_programs();
      step();
      sleep_for(env_->timings.tick);
    }
  }

 private:
  enum class Phase { look, launch, wait_address, check, ready, adopted, backoff };

  [[nodiscard]] bool running() const { return tunnel_->keep_running && APP_RUNNING; }

  // Sleeps in short steps, so that a stop is seen within a tick.
  bool sleep_for(milliseconds pause) const {
    const auto until = Clock::now() + pause;
    while (running() && !tunnel_->switch_provider && Clock::now() < until)
      std::this_thread::sleep_for(std::min<Clock::duration>(env_->timings.tick, until - Clock::now()));
    return running();
  }

  void switch_programs() {
    end_tunnel_program(*tunnel_);
    index_ = 0;
    deaths_ = 0;
    backoff_ = env_->timings.backoff_first;
    phase_ = Phase::launch;
  }

  void step() {
    switch (phase_) {
      case Phase::look: return look();
      case Phase::launch: return launch();
      case Phase::wait_address: return wait_address();
      case Phase::check: return check();
      case Phase::ready: return keep_ready();
      case Phase::adopted: return keep_adopted();
      case Phase::backoff:
        if (Clock::now() >= until_) phase_ = Phase::launch;
        return;
    }
  }

  // At the start and after a start_tunnel: a program already in the slot is seen through;
  // an adopted address is watched; otherwise a program is started.
  void look() {
    if (auto program = running_program(*tunnel_)) {
      index_ = program->plan_index;
      begin_waiting();
    } else if (tunnel_->ready) {
      phase_ = Phase::adopted;
      next_health_ = Clock::now() + env_->timings.health_every;
    } else {
      phase_ = Phase::launch;
    }
  }

  void launch() {
    auto started = launch_from(state_, app_, index_);
    if (!started) {
      // Nothing in the order starts now; try the whole order again after the back-off.
      index_ = 0;
      wait_then_launch();
      return;
    }
    index_ = *started;
    begin_waiting();
  }

  void begin_waiting() {
    phase_ = Phase::wait_address;
    until_ = Clock::now() + env_->timings.address_wait;
    next_api_poll_ = Clock::now();
  }

  void wait_address() {
    auto program = running_program(*tunnel_);
    if (!program) return void(phase_ = Phase::launch);
    if (program->exit_code) return died(*program);
    std::optional<std::string> address = program->watch->announced();
    if (!address && program->provider == "ngrok" && Clock::now() >= next_api_poll_) {
      next_api_poll_ = Clock::now() + milliseconds(500);
      if ((address = ngrok_api_address(env_->ngrok_api))) program->watch->offer_address(*address);
    }
    if (address) {
      candidate_ = normalize_public_base_url(links::customer_bore_url(*address));
      provider_ = program->provider;
      phase_ = Phase::check;
      until_ = Clock::now() + env_->timings.check_wait;
      return;
    }
    if (Clock::now() >= until_)
      give_up(program->provider, fmt::format("{} adres bildirmedi", program->provider));
  }

  void check() {
    if (!links::is_customer_suitable_url(candidate_))
      return give_up(provider_, fmt::format("{} adresi müşteri linkleri için uygun değil: {}", provider_, candidate_));
    switch (probe_public_address(candidate_, state_.download_secret)) {
      case Probe::ours:
        become_ready(state_, app_, provider_, candidate_);
        phase_ = Phase::ready;
        ready_since_ = Clock::now();
        next_health_ = ready_since_ + env_->timings.health_every;
        health_failures_ = 0;
        return;
      case Probe::blocked:
        tunnel_->bore_blocked = true;
        return give_up(provider_, std::string(delivery::kBoreBlocked));
      case Probe::failed:
        if (Clock::now() >= until_)
          return give_up(provider_, fmt::format("Adres sunucumuz olarak doğrulanamadı: {}", candidate_));
        sleep_for(env_->timings.check_pause);
        return;
    }
  }

  void keep_ready() {
    auto program = running_program(*tunnel_);
    if (!program) return void(phase_ = Phase::launch);
    if (program->exit_code) return died(*program);
    if (Clock::now() - ready_since_ >= env_->timings.health_every) {
      deaths_ = 0;
      backoff_ = env_->timings.backoff_first;
    }
    if (Clock::now() < next_health_) return;
    next_health_ = Clock::now() + env_->timings.health_every;
    if (probe_public_link(candidate_, state_.download_secret)) {
      health_failures_ = 0;
    } else if (++health_failures_ >= kHealthFailuresAllowed) {
      tunnel_->ready = false;
      report_failure(state_, app_, provider_, fmt::format("Adres yanıt vermiyor: {}", candidate_),
                     kRestartingMessage);
      wait_then_launch();
    }
  }

  // An address taken over from the last run, whose program runs outside of us: checked
  // once a minute; when it stops answering, our own program takes over.
  void keep_adopted() {
    if (!tunnel_->ready) return void(phase_ = Phase::launch);
    if (Clock::now() < next_health_) return;
    next_health_ = Clock::now() + env_->timings.health_every;
    const auto url = tunnel_->status().url;
    if (url && probe_public_link(*url, state_.download_secret)) return;
    tunnel_->ready = false;
    phase_ = Phase::launch;
  }

  void died(const RunningProgram& program) {
    const std::string last = program.watch->last();
    std::string error = fmt::format("{} kapandı (çıkış kodu {})", program.provider, *program.exit_code);
    if (!last.empty()) error += ": " + last;
    report_failure(state_, app_, program.provider, error, kRestartingMessage);
    if (++deaths_ >= kDeathsPerProgram) {
      deaths_ = 0;
      if (++index_ >= current_order(state_).size()) index_ = 0;
    }
    wait_then_launch();
  }

  // The program of the current plan does not serve: on to the next one, or (the order
  // exhausted) the whole order again after the back-off.
  void give_up(const std::string& provider, const std::string& error) {
    report_failure(state_, app_, provider, error, error);
    deaths_ = 0;
    ++index_;
    if (index_ < current_order(state_).size()) return void(phase_ = Phase::launch);
    index_ = 0;
    wait_then_launch();
  }

  void wait_then_launch() {
    phase_ = Phase::backoff;
    until_ = Clock::now() + backoff_;
    backoff_ = std::min(backoff_ * 2, env_->timings.backoff_max);
  }

  std::shared_ptr<TunnelState> tunnel_;
  AppState state_;
  AppEvents app_;
  std::shared_ptr<const TunnelEnvironment> env_;
  Phase phase_ = Phase::look;
  std::size_t index_ = 0;
  int deaths_ = 0;
  int health_failures_ = 0;
  milliseconds backoff_;
  Clock::time_point until_{};
  Clock::time_point next_api_poll_{};
  Clock::time_point next_health_{};
  Clock::time_point ready_since_{};
  std::string candidate_;
  std::string provider_;
};

}  // namespace

void run_tunnel_supervisor(std::shared_ptr<TunnelState> tunnel, AppState state, AppEvents app) {
  for (;;) {
    Supervisor(tunnel, state, app).run();
    tunnel->supervisor_running = false;
    // A start that came while this one was ending found it still running: carry on for it.
    if (!(tunnel->keep_running && APP_RUNNING) || tunnel->supervisor_running.exchange(true)) break;
  }
  if (!tunnel->keep_running) end_tunnel_program(*tunnel);
}

bool spawn_tunnel_supervisor(std::shared_ptr<TunnelState> tunnel, AppState state, AppEvents app) {
  if (tunnel->supervisor_running.exchange(true)) return true;
  try {
    std::thread(run_tunnel_supervisor, tunnel, std::move(state), std::move(app)).detach();
    return true;
  } catch (const std::system_error&) {
    tunnel->supervisor_running = false;
    return false;
  }
}

Result<TunnelStatus> start_tunnel(const AppState& state, const AppEvents& app) {
  TunnelState& tunnel = *state.tunnel;
  tunnel.keep_running = true;
  tunnel.switch_provider = false;  // this start is the choice a pending switch asked for
  auto started = launch_from(state, app, 0);
  if (!started) return std::unexpected(started.error());
  if (!spawn_tunnel_supervisor(state.tunnel, state, app)) return fail("failed to spawn thread");
  return tunnel.status();
}

TunnelStatus stop_tunnel(TunnelState& tunnel, const AppEvents& app) {
  tunnel.keep_running = false;
  tunnel.switch_provider = true;
  tunnel.ready = false;
  end_tunnel_program(tunnel);
  tunnel.update([](TunnelStatus& s) {
    s.running = false;
    s.ready = false;
    s.url.reset();
    s.error.reset();
    s.message = std::string(kStoppedMessage);
  });
  emit_tunnel_status(tunnel, app);
  return tunnel.status();
}

void restart_tunnel(TunnelState& tunnel, const AppEvents& app) {
  tunnel.switch_provider = true;
  tunnel.ready = false;
  stop_tunnel_process(tunnel);
  tunnel.update([](TunnelStatus& s) {
    s.ready = false;
    s.url.reset();
    s.error.reset();
    s.message = std::string(kSwitchingMessage);
  });
  emit_tunnel_status(tunnel, app);
}

}  // namespace velmora::tunnel
