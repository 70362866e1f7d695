// The tunnel in a test: a real database and download server in a temporary folder, the
// fake tunnel programs of fixtures/ first on PATH, the supervisor's waits shortened, and
// every `tunnel-status` event recorded.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "db/db_handle.hpp"
#include "db/settings.hpp"
#include "db/test_support.hpp"
#include "delivery/delivery_service.hpp"
#include "delivery/download_server.hpp"
#include "records/json.hpp"
#include "tunnel/providers.hpp"
#include "tunnel/tunnel_state.hpp"

namespace velmora::test {

using namespace std::chrono_literals;

inline const std::string kFixtures = std::string(VELMORA_TEST_DIR) + "/tunnel/fixtures";

// The events sent to the page, in order, with when they came.
class EventLog {
 public:
  struct Event {
    std::string payload;
    std::chrono::steady_clock::time_point at;
  };

  [[nodiscard]] tunnel::AppEvents sink() {
    return [this](std::string_view event, std::string payload) {
      std::lock_guard lock(mutex_);
      if (event == tunnel::kTunnelStatusEvent)
        events_.push_back({std::move(payload), std::chrono::steady_clock::now()});
      changed_.notify_all();
    };
  }

  [[nodiscard]] std::vector<Event> all() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // The first event from `from` on whose payload matches, waiting up to `timeout`.
  std::optional<std::size_t> wait_for(const std::function<bool(const nlohmann::json&)>& match,
                                      std::chrono::milliseconds timeout, std::size_t from = 0) {
    std::unique_lock lock(mutex_);
    std::optional<std::size_t> found;
    changed_.wait_for(lock, timeout, [&] {
      for (std::size_t i = from; i < events_.size(); ++i)
        if (match(nlohmann::json::parse(events_[i].payload))) return (found = i).has_value();
      return false;
    });
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

inline bool is_ready(const nlohmann::json& status) { return status["ready"] == true; }

// The live processes of a process group, as `pgrep -g GROUP` lists them. Ended ones that
// the system's first process has not reaped yet (zombies) do not count.
inline std::string pgrep_group(pid_t group) {
  std::string out;
  if (FILE* p = ::popen(("pgrep -r D,R,S,T,t -g " + std::to_string(group)).c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    ::pclose(p);
  }
  return out;
}

inline bool gone_within(pid_t group, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!pgrep_group(group).empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  return pgrep_group(group).empty();
}


class TunnelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = db::open_database(dir.path / "velmora.db");
    ASSERT_TRUE(conn) << conn.error().message;
    ASSERT_TRUE(db::set_setting(*conn, "download_secret", secret));
    auto server = delivery::spawn_download_server(secret, 0, "0.0.0.0");
    ASSERT_TRUE(server) << server.error().message;
    state = AppState{.download_secret = secret,
                     .db = std::make_shared<db::DbHandle>(std::move(*conn)),
                     .download_server = *server,
                     .tunnel = tunnel::new_tunnel_state()};
    delivery::install_download_server_state(**server, state);
    env.local_port = (*server)->port();
    env.data_dir = dir.path;
    env.relay_host = "127.0.0.2";
    env.doh_url = "http://127.0.0.1:9/dns-query";  // nothing listens: the lookup finds none
    env.timings = {.address_wait = 5s, .check_wait = 3s, .check_pause = 100ms,
                   .backoff_first = 300ms, .backoff_max = 1s, .health_every = 60s,
                   .tick = 20ms, .doh_timeout = 500ms};
    env.on_new_address = [this](const std::string& base) {
      (void)delivery::refresh_all_links_to_base(state, base);
      std::lock_guard lock(renewed_mutex);
      renewed.push_back(base);
    };
  }

  void TearDown() override {
    state.tunnel->keep_running = false;
    state.tunnel->switch_provider = true;
    tunnel::stop_tunnel_process(*state.tunnel);
  }

  // Makes the environment the tunnel's (after a test changed it).
  void use_environment() {
    state.tunnel->set_environment(std::make_shared<const tunnel::TunnelEnvironment>(env));
  }

  void set(std::string_view key, const std::string& value) {
    auto conn = state.db->lock();
    ASSERT_TRUE(db::set_setting(*conn, key, value));
  }

  [[nodiscard]] std::optional<std::string> setting(std::string_view key) {
    auto conn = state.db->lock();
    return db::get_setting(*conn, key);
  }

  // The lines the fake programs wrote to their log: "<name> <pid> <args> token=.. authtoken=..".
  [[nodiscard]] std::vector<std::string> launches() const {
    std::ifstream in(log_file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      if (line.find(" --version") == std::string::npos && line.find(" version ") == std::string::npos)
        lines.push_back(line);
    return lines;
  }

  [[nodiscard]] static pid_t pid_of(const std::string& launch) {
    std::istringstream words(launch);
    std::string name;
    pid_t pid = 0;
    words >> name >> pid;
    return pid;
  }

  [[nodiscard]] std::string local_address() const {
    return "http://127.0.0.2:" + std::to_string(env.local_port);
  }

  TempDir dir;
  const std::string secret = "3b241101-e2bb-4255-8caf-4136c566a962";
  std::string log_file = (dir.path / "launches.log").string();
  ScopedEnv path{"PATH", kFixtures + ":/usr/bin:/bin"};
  ScopedEnv home{"HOME", dir.path.string()};
  ScopedEnv log{"FAKE_TUNNEL_LOG", log_file};
  AppState state;
  tunnel::TunnelEnvironment env;
  EventLog events;
  std::mutex renewed_mutex;
  std::vector<std::string> renewed;
};

}  // namespace velmora::test
