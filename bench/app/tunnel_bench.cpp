// Time from start_tunnel to a ready public address with a fake bore (tests/tunnel/fixtures)
// that announces its address at once: the program's start, the address read from its
// output, the health check with our proof, the address stored. Nothing leaves loopback.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "db/database.hpp"
#include "db/db_handle.hpp"
#include "db/settings.hpp"
#include "delivery/download_server.hpp"
#include "tunnel/providers.hpp"
#include "tunnel/supervisor.hpp"
#include "tunnel/tunnel_state.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void BM_StartToReadyWithAFakeBore(benchmark::State& state) {
  std::string pattern = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  const std::string path = std::string(VELMORA_FIXTURES) + ":/usr/bin:/bin";
  ::setenv("PATH", path.c_str(), 1);
  const std::string secret = "3b241101-e2bb-4255-8caf-4136c566a962";
  auto conn = velmora::db::open_database(dir / "velmora.db");
  auto server = velmora::delivery::spawn_download_server(secret, 0, "0.0.0.0");
  if (!conn || !server) return state.SkipWithError("no database or download server");
  (void)velmora::db::set_setting(*conn, "tunnel_provider", "bore");
  velmora::AppState app{.download_secret = secret,
                        .db = std::make_shared<velmora::db::DbHandle>(std::move(*conn)),
                        .download_server = *server,
                        .tunnel = velmora::tunnel::new_tunnel_state()};
  velmora::tunnel::TunnelEnvironment env;
  env.local_port = (*server)->port();
  env.data_dir = dir;
  env.relay_host = "127.0.0.2";
  env.timings.tick = 5ms;
  env.timings.check_pause = 20ms;
  app.tunnel->set_environment(std::make_shared<const velmora::tunnel::TunnelEnvironment>(env));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!velmora::tunnel::start_tunnel(app, {})) return state.SkipWithError("the fake did not start");
    while (!app.tunnel->status().ready) {
      if (std::chrono::steady_clock::now() - start > 10s) return state.SkipWithError("not ready in 10 s");
      std::this_thread::sleep_for(1ms);
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    (void)velmora::tunnel::stop_tunnel(*app.tunnel, {});
    std::this_thread::sleep_for(50ms);  // the supervisor ends
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_StartToReadyWithAFakeBore)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
