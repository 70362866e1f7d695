// The dashboard figures (uncached) and the wedding list on a studio of 5,000 weddings,
// 500,000 indexed files and 10,000 message sessions.
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <stdlib.h>

#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>

#include "commands/dashboard.hpp"
#include "commands/dispatcher.hpp"
#include "core/ids.hpp"
#include "db/database.hpp"
#include "db/db_handle.hpp"
#include "wedding/repository.hpp"

namespace {

using namespace velmora;
namespace fs = std::filesystem;

constexpr int kWeddings = 5000, kFiles = 500000, kSessions = 10000;

struct Studio {
  fs::path dir;
  std::shared_ptr<db::DbHandle> db;
  AppState state;

  Studio() {
    std::string pattern = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    auto conn = db::open_database(dir / "velmora.db");
    if (!conn) throw std::runtime_error(conn.error().message);
    fill(*conn);
    db = std::make_shared<db::DbHandle>(std::move(*conn));
    state.db = db;
  }
  ~Studio() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  static void fill(db::Connection& conn) {
    auto ok = db::in_savepoint(conn, [](db::Connection& c) -> Status {
      auto wedding = c.prepare(
          "INSERT INTO weddings (id, date, venue, bride_name, groom_name, email_primary,"
          " phone_primary, status, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8,"
          " '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
      auto file = c.prepare(
          "INSERT INTO file_index (id, wedding_id, full_path, filename, extension, size_bytes,"
          " file_type, indexed_at) VALUES (?1, ?2, ?3, ?4, 'jpg', ?5, ?6, '2024-01-01T00:00:00+00:00')");
      auto session = c.prepare(
          "INSERT INTO message_sessions (id, channel, sender_id, wedding_id, state, created_at,"
          " updated_at) VALUES (?1, ?2, ?3, ?4, ?5, '2024-01-01T00:00:00+00:00', ?6)");
      auto message = c.prepare(
          "INSERT INTO messages (id, session_id, direction, content, created_at)"
          " VALUES (?1, ?2, ?3, 'Merhaba', '2024-01-01T00:00:00+00:00')");
      if (!wedding || !file || !session || !message) return fail("prepare");
      for (int w = 0; w < kWeddings; ++w) {
        (void)wedding->bind_all(fmt::format("w{}", w), fmt::format("20{:02}-{:02}-{:02}", 20 + w % 6, 1 + w % 12, 1 + w % 28),
                                fmt::format("Salon {}", w % 300), fmt::format("Gelin{}", w),
                                fmt::format("Damat{}", w), fmt::format("cift{}@example.com", w),
                                "+905551112233", w % 3 == 0 ? "ready" : "indexed");
        if (auto s = wedding->step(); !s) return std::unexpected(s.error());
        (void)wedding->reset();
      }
      for (int f = 0; f < kFiles; ++f) {
        const int w = f % kWeddings;
        (void)file->bind_all(fmt::format("f{}", f), fmt::format("w{}", w),
                             fmt::format("/arsiv/w{}/IMG_{:06}.jpg", w, f), fmt::format("IMG_{:06}.jpg", f),
                             std::int64_t{4'000'000 + f % 1000}, f % 10 == 0 ? "video" : "photo");
        if (auto s = file->step(); !s) return std::unexpected(s.error());
        (void)file->reset();
      }
      const char* states[] = {"IDLE", "WEDDING_SEARCH", "OTP_PENDING", "VERIFIED", "DELIVERED", "BLOCKED"};
      for (int s = 0; s < kSessions; ++s) {
        const bool email = s % 2 == 0;
        const std::optional<std::string> wedding_id =
            s % 4 == 0 ? std::optional(fmt::format("w{}", s % kWeddings)) : std::nullopt;
        (void)session->bind_all(fmt::format("s{}", s), email ? "email" : "whatsapp",
                                email ? fmt::format("musteri{}@gmail.com", s) : fmt::format("+90555{:07}", s),
                                wedding_id, states[s % 6],
                                fmt::format("2024-{:02}-{:02}T10:00:00+00:00", 1 + s % 12, 1 + s % 28));
        if (auto r = session->step(); !r) return std::unexpected(r.error());
        (void)session->reset();
        for (int m = 0; m < 2; ++m) {
          (void)message->bind_all(fmt::format("m{}-{}", s, m), fmt::format("s{}", s),
                                  m == 0 ? "outbound" : "inbound");
          if (s % 3 == 0 && m == 1) continue;  // a third of the sessions has no inbound message
          if (auto r = message->step(); !r) return std::unexpected(r.error());
          (void)message->reset();
        }
      }
      return {};
    });
    if (!ok) throw std::runtime_error(ok.error().message);
  }
};

Studio& studio() {
  static Studio s;
  return s;
}

void BM_DashboardStatsUncached(benchmark::State& st) {
  Studio& s = studio();
  for (auto _ : st) {
    auto stats = commands::compute_dashboard_stats(s.state);
    if (!stats) st.SkipWithError(stats.error().message.c_str());
    benchmark::DoNotOptimize(stats);
  }
}
BENCHMARK(BM_DashboardStatsUncached)->Unit(benchmark::kMillisecond);

// The register with its figures alone, as the command reads it.
void BM_QueryWeddings(benchmark::State& st) {
  Studio& s = studio();
  for (auto _ : st) {
    auto guard = s.db->lock();
    auto list = wedding::query_weddings(*guard);
    if (!list) st.SkipWithError(list.error().message.c_str());
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_QueryWeddings)->Unit(benchmark::kMillisecond);

// The whole command: dispatch, the list with its figures, the JSON answer.
void BM_ListWeddings(benchmark::State& st) {
  Studio& s = studio();
  const commands::InvokeHandler invoke = commands::command_dispatcher(commands::CommandDispatcher(
      {.runtime = std::make_shared<commands::Runtime>(), .state = s.state, .data_dir = s.dir}));
  std::size_t bytes = 0;
  for (auto _ : st) {
    std::promise<std::string> answer;
    invoke("list_weddings", "{}", [&](std::string a) { answer.set_value(std::move(a)); });
    const std::string text = answer.get_future().get();
    if (!text.starts_with("{\"resolve\":[")) st.SkipWithError(text.c_str());
    bytes = text.size();
  }
  st.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ListWeddings)->Unit(benchmark::kMillisecond);

}  // namespace
