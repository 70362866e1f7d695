#include "tunnel/launch.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <thread>

#include "db/db_handle.hpp"
#include "db/paths.hpp"
#include "db/settings.hpp"
#include "delivery/delivery_service.hpp"
#include "delivery/download_server.hpp"
#include "platform/child_record.hpp"
#include "platform/known_folders.hpp"
#include "tunnel/address_watch.hpp"

namespace velmora::tunnel {

TunnelEnvironment default_environment(const AppState& state) {
  TunnelEnvironment env;
  if (state.download_server) env.local_port = state.download_server->port();
  env.data_dir = db::app_data_dir();
  if (auto exe = platform::executable_path()) env.program_dir = exe->parent_path();
  env.launcher = std::make_shared<platform::SystemProcessLauncher>(
      std::make_shared<platform::ChildRecord>(env.data_dir / kChildRecordName));
  env.on_new_address = [state](const std::string& base) {
    (void)delivery::refresh_all_links_to_base(state, base);
  };
  return env;
}

std::shared_ptr<const TunnelEnvironment> environment_of(const AppState& state) {
  if (auto env = state.tunnel->environment()) return env;
  return std::make_shared<const TunnelEnvironment>(default_environment(state));
}

std::vector<TunnelPlan> current_order(const AppState& state) {
  records::AppSettings settings;
  {
    auto conn = state.db->lock();
    settings = db::load_settings(*conn);
  }
  return provider_order(settings, state.tunnel->bore_blocked);
}

Result<std::size_t> launch_from(const AppState& state, const AppEvents& app, std::size_t from) {
  TunnelState& tunnel = *state.tunnel;
  std::lock_guard launching(tunnel.launch_mutex);
  if (auto running = running_program(tunnel); running && !running->exit_code) return running->plan_index;

  const auto env = environment_of(state);
  records::AppSettings settings;
  {
    auto conn = state.db->lock();
    settings = db::load_settings(*conn);
  }
  const std::vector<TunnelPlan> order = provider_order(settings, tunnel.bore_blocked);
  std::vector<std::string> reasons;  // "<program>: <why>", for the failure
  std::vector<std::string> skipped;  // "<why>", for the status of the program that starts
  for (std::size_t index = from; index < order.size(); ++index) {
    const TunnelPlan& plan = order[index];
    const std::string_view label = provider_label(plan.provider);
    auto launch = plan_launch(plan, settings, *env);
    if (launch) {
      auto watch = std::make_shared<AddressWatch>(launch->secrets);
      platform::LineHandler on_line = [watch, program = *launch, env](std::string line) {
        auto found = address_from_line(program, line, *env);
        watch->take_line(std::move(line), std::move(found));
      };
      auto process = env->launcher->launch({launch->command, on_line, on_line});
      if (process) {
        const std::string name(provider_name(plan.provider));
        {
          std::lock_guard slot(tunnel.program_mutex);
          tunnel.program = TunnelProgram{name, std::move(*process), watch, index};
        }
        tunnel.update([&](TunnelStatus& s) {
          s.running = true;
          s.ready = false;
          s.url.reset();
          s.error.reset();
          s.provider = name;
          s.message = skipped.empty()
                          ? fmt::format("{} tüneli başlatılıyor...", label)
                          : fmt::format("{} — {} tüneli başlatılıyor...", fmt::join(skipped, "; "), label);
        });
        emit_tunnel_status(tunnel, app);
        return index;
      }
      launch = std::unexpected(process.error());
    }
    reasons.push_back(fmt::format("{}: {}", label, launch.error().message));
    skipped.push_back(launch.error().message);
  }
  const std::string error =
      fmt::format("Hiçbir tünel programı başlatılamadı ({})", fmt::join(reasons, "; "));
  // Tried again after every back-off: the line is written only when the reason changes.
  if (tunnel.status().error != error) fmt::print(stderr, "Tünel: {}\n", error);
  tunnel.update([&](TunnelStatus& s) {
    s.running = false;
    s.ready = false;
    s.url.reset();
    s.error = error;
    s.message = "Tünel kurulamadı — cloudflared veya bore kurun";
  });
  emit_tunnel_status(tunnel, app);
  return fail(error);
}

void end_tunnel_program(TunnelState& tunnel) {
  TunnelProgram program;
  {
    std::lock_guard slot(tunnel.program_mutex);
    program = std::exchange(tunnel.program, TunnelProgram{});
  }
  stop_program(std::move(program));
}

std::optional<RunningProgram> running_program(TunnelState& tunnel) {
  std::lock_guard slot(tunnel.program_mutex);
  if (!tunnel.program.process) return std::nullopt;
  return RunningProgram{tunnel.program.plan_index, tunnel.program.provider, tunnel.program.watch,
                        tunnel.program.process->exit_code()};
}

void become_ready(const AppState& state, const AppEvents& app, const std::string& provider,
                  const std::string& url) {
  TunnelState& tunnel = *state.tunnel;
  {
    auto conn = state.db->lock();
    (void)db::set_setting(*conn, "public_download_url", url);
  }
  tunnel.update([&](TunnelStatus& s) {
    s.running = true;
    s.ready = true;
    s.url = url;
    s.error.reset();
    s.provider = provider;
    s.message = std::string(kReadyMessage);
  });
  tunnel.ready = true;
  emit_tunnel_status(tunnel, app);
  fmt::print(stderr, "Tünel hazır ({}): {}\n", provider, url);
  const auto env = environment_of(state);
  if (env->on_new_address) {
    try {
      std::thread(env->on_new_address, url).detach();
    } catch (const std::system_error&) {
      fmt::print(stderr, "failed to spawn thread\n");
    }
  }
}

void report_failure(const AppState& state, const AppEvents& app, const std::string& provider,
                    const std::string& error, std::string_view message) {
  TunnelState& tunnel = *state.tunnel;
  end_tunnel_program(tunnel);
  tunnel.ready = false;
  tunnel.update([&](TunnelStatus& s) {
    s.running = false;
    s.ready = false;
    s.url.reset();
    s.error = error;
    s.provider = provider;
    s.message = std::string(message);
  });
  emit_tunnel_status(tunnel, app);
  fmt::print(stderr, "Tünel: {}\n", error);
}

}  // namespace velmora::tunnel
