// The conversation engine on the register of the wedding benchmarks (5,000 weddings,
// 20,000 sessions, 200,000 messages), in one run:
//   - one inbound message through the whole entry and the search step (session lookup,
//     the stored message, the conversation's texts, the search, the state and the reply
//     stored in one savepoint), beside find_weddings_for_text alone on the same text. The
//     text asks for a detail, so no code is hashed and nothing leaves the machine;
//   - list_sessions through the dispatcher, idle and while a fake relay holds every
//     WhatsApp reply for 5 s (replies are sent with the database lock released).
//     Counters: p50/p99 in milliseconds.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "bench/wedding/register.hpp"
#include "commands/dispatcher.hpp"
#include "db/db_handle.hpp"
#include "peers/fake_relay.hpp"
#include "tunnel/tunnel_state.hpp"
#include "verification/guards.hpp"
#include "verification/inbound.hpp"
#include "wedding/matcher.hpp"
#include "wedding/ranking.hpp"

namespace {

using namespace velmora;
using Steady = std::chrono::steady_clock;

constexpr const char* kAskingText = "merhaba ben zeynep yılmaz, emre kaya ile evlendik";

// The shared state over a second connection to the register's file.
struct Studio {
  AppState state;
  commands::InvokeHandler invoke;
  test::FakeRelay relay{{}, false};  // plain HTTP on loopback

  Studio() {
    relay.script("POST /api/whatsapp/send", {{.delay = std::chrono::seconds(5)}});
    auto& reg = bench::Register::get();
    auto conn = db::open_database(reg.file());
    if (!conn) throw std::runtime_error(conn.error().message);
    const std::string settings = fmt::format(
        "INSERT INTO settings (key, value) VALUES ('relay_url', '{}'), ('relay_api_key', 'k'),"
        "('whatsapp_phone_id', 'p'), ('whatsapp_token', 't') ON CONFLICT(key) DO UPDATE SET value = excluded.value;"
        // The register's sessions carry no times; the list reads them.
        "UPDATE message_sessions SET created_at = '2026-01-01T00:00:00+00:00' WHERE created_at IS NULL;"
        "UPDATE message_sessions SET updated_at = '2026-01-01T00:00:00+00:00' WHERE updated_at IS NULL;",
        relay.base());
    if (!conn->execute_batch(settings)) throw std::runtime_error("settings");
    state.db = std::make_shared<db::DbHandle>(std::move(*conn));
    state.tunnel = tunnel::new_tunnel_state();
    state.conversations = std::make_shared<verification::ConversationGuards>();
    invoke = commands::command_dispatcher(
        commands::CommandDispatcher({.runtime = std::make_shared<commands::Runtime>(4, 8), .state = state}));
  }
  static Studio& get() {
    static Studio s;
    return s;
  }
  std::string call(const std::string& name) {
    auto answered = std::make_shared<std::promise<std::string>>();
    invoke(name, "{}", [answered](std::string a) { answered->set_value(std::move(a)); });
    return answered->get_future().get();
  }
};

void BM_InboundMessageThroughTheSearchStep(benchmark::State& state) {
  auto& studio = Studio::get();
  int n = 0;
  for (auto _ : state) {
    // A new sender each time: a new session, as for a customer's first message.
    auto r = verification::process_inbound_message(studio.state, "web", fmt::format("musteri{}@example.com", ++n),
                                                   kAskingText);
    if (!r || r->state != "WEDDING_SEARCH") {
      state.SkipWithError(r ? r->state.c_str() : r.error().message.c_str());
      return;
    }
  }
}

void BM_FindWeddingsForTextAlone(benchmark::State& state) {
  auto& reg = bench::Register::get();
  for (auto _ : state) {
    auto m = wedding::find_weddings_for_text(reg.conn(), kAskingText, system_clock());
    if (!m) {
      state.SkipWithError(m.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(m);
  }
}

// list_sessions for `window`, answering p50 and p99.
void measure_list(benchmark::State& state, Studio& studio, std::chrono::milliseconds window) {
  std::vector<double> ms;
  const auto end = Steady::now() + window;
  while (Steady::now() < end) {
    const auto t0 = Steady::now();
    if (const std::string a = studio.call("list_sessions"); !a.starts_with(R"({"resolve":)")) {
      state.SkipWithError(a.substr(0, 200).c_str());
      return;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  state.counters["calls"] = static_cast<double>(ms.size());
}

void BM_ListSessionsIdle(benchmark::State& state) {
  auto& studio = Studio::get();
  for (auto _ : state) measure_list(state, studio, std::chrono::milliseconds(4000));
}

void BM_ListSessionsWhileTheRelayHoldsAReply(benchmark::State& state) {
  auto& studio = Studio::get();
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      for (int i = 0; !stop; ++i)
        (void)verification::process_inbound_message(studio.state, "whatsapp", fmt::format("+90555{:07}", i), "merhaba");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the first reply is being held
    measure_list(state, studio, std::chrono::milliseconds(4000));
    stop = true;
    writer.join();
  }
}

}  // namespace

BENCHMARK(BM_InboundMessageThroughTheSearchStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindWeddingsForTextAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListSessionsIdle)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ListSessionsWhileTheRelayHoldsAReply)->Unit(benchmark::kMillisecond)->Iterations(1);
