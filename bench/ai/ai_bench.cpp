// Assistant turns that answer locally (no network, no report) on a studio of 5,000
// weddings, 500,000 indexed files, 20,000 deliveries and 50,000 activity rows, beside the
// sqlite3 shell running the plain form of the same queries on the same file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "ai/store.hpp"
#include "ai/turn.hpp"
#include "commands/assistant_commands.hpp"
#include "db/database.hpp"
#include "db/db_handle.hpp"
#include "tunnel/tunnel_state.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

struct Studio {
  fs::path dir = fs::temp_directory_path() / "velmora-bench-ai";
  fs::path file = dir / "velmora.db";
  std::shared_ptr<db::DbHandle> db;
  AppState state;

  Studio() {
    fs::remove_all(dir);
    fs::create_directories(dir);
    db = std::make_shared<db::DbHandle>(*db::open_database(file));
    state = AppState{.db = db, .tunnel = tunnel::new_tunnel_state()};
    auto guard = db->lock();
    const auto done = guard->execute_batch(R"(
      BEGIN;
      INSERT INTO settings (key, value) VALUES ('ai_provider', 'groq'), ('groq_api_key', 'k'),
        ('photographer_name', 'Işıl Karadeniz Fotoğrafçılık');
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
      INSERT INTO weddings (id, date, venue, bride_name, groom_name, email_primary, phone_primary, status,
                            created_at, updated_at)
        SELECT 'w' || i, printf('%04d-%02d-%02d', 2016 + i % 10, 1 + i % 12, 1 + i % 28),
               'Çırağan Sarayı Kempinski Balo Salonu ' || i, 'Gülşen Özdemir ' || i, 'Çağlar Şahin ' || i,
               'musteri' || i || '@example.com', '+90555' || printf('%07d', i),
               CASE WHEN i % 7 = 0 THEN 'ready' ELSE 'delivered' END, '2026-01-01T00:00:00+00:00',
               '2026-01-01T00:00:00+00:00'
        FROM n;
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500000)
      INSERT INTO file_index (id, wedding_id, full_path, filename, extension, size_bytes, file_type, indexed_at)
        SELECT 'f' || i, 'w' || (1 + i % 5000), '/arşiv/Düğünler/' || (1 + i % 5000) || '/DSC_' || i || '.NEF',
               'DSC_' || i || '.NEF', 'nef', 18000000 + (i * 7919) % 27000000,
               CASE WHEN i % 10 = 0 THEN 'video' ELSE 'photo' END, '2026-01-01T00:00:00+00:00'
        FROM n;
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
      INSERT INTO deliveries (id, wedding_id, status, created_at, completed_at, download_count)
        SELECT 'd' || i, 'w' || (1 + i % 5000), 'completed', printf('2025-%02d-%02dT10:00:00+00:00', 1 + i % 12, 1 + i % 28),
               printf('2025-%02d-%02dT11:%02d:00+00:00', 1 + i % 12, 1 + i % 28, i % 60), i % 5
        FROM n;
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000)
      INSERT INTO activity_log (id, event_type, message, created_at)
        SELECT 'a' || i, 'delivery_sent', 'Gülşen Özdemir ' || i || ' & Çağlar Şahin',
               printf('2025-%02d-%02dT%02d:00:00+00:00', 1 + i % 12, 1 + i % 28, i % 24)
        FROM n;
      COMMIT;)");
    if (!done) std::abort();
  }
};

Studio& studio() {
  static Studio s;
  return s;
}

void turn(benchmark::State& bench, const char* question) {
  Studio& s = studio();
  const ai::TurnContext context{commands::assistant_services(system_clock()), {}, &system_clock()};
  for (auto _ : bench) {
    auto reply = ai::studio_assistant_chat(s.state, question, std::nullopt, context);
    if (!reply) bench.SkipWithError(reply.error().message.c_str());
  }
}

void BM_TurnRecentDeliveries(benchmark::State& bench) { turn(bench, "Son teslimatlar"); }
void BM_TurnAllSixTools(benchmark::State& bench) { turn(bench, "Hazır düğünler, son teslimatlar ve aktiviteler"); }

void BM_Sqlite3ShellSameQueries(benchmark::State& bench) {
  Studio& s = studio();
  const fs::path sql = s.dir / "peer.sql";
  std::ofstream(sql) << R"(
SELECT w.*, COUNT(f.id), SUM(f.file_type = 'photo'), SUM(f.file_type = 'video'), COALESCE(SUM(f.size_bytes), 0)
  FROM weddings w LEFT JOIN file_index f ON f.wedding_id = w.id WHERE w.status = 'ready' GROUP BY w.id ORDER BY w.date DESC;
SELECT w.*, COUNT(f.id), SUM(f.file_type = 'photo'), SUM(f.file_type = 'video'), COALESCE(SUM(f.size_bytes), 0)
  FROM weddings w LEFT JOIN file_index f ON f.wedding_id = w.id GROUP BY w.id ORDER BY w.date DESC;
SELECT COALESCE(SUM(size_bytes), 0) FROM file_index;
SELECT event_type, message, created_at FROM activity_log ORDER BY created_at DESC LIMIT 8;
SELECT d.status, d.completed_at, d.download_count, w.venue, w.date FROM deliveries d JOIN weddings w ON w.id = d.wedding_id
  ORDER BY COALESCE(d.completed_at, d.created_at) DESC LIMIT 8;
)";
  const std::string command = fmt::format("sqlite3 '{}' < '{}' > /dev/null", s.file.string(), sql.string());
  for (auto _ : bench)
    if (std::system(command.c_str()) != 0) bench.SkipWithError("sqlite3 failed");
}

void BM_EmptyThreadsAdd(benchmark::State& bench) {
  Studio& s = studio();
  for (auto _ : bench) {
    bench.PauseTiming();
    (void)ai::clear_all_assistant_threads(s.state);
    for (int i = 0; i < 100; ++i) (void)ai::create_assistant_thread(s.state, "");
    bench.ResumeTiming();
    auto list = ai::list_assistant_threads(s.state, 100);
    benchmark::DoNotOptimize(list);
  }
}

BENCHMARK(BM_TurnRecentDeliveries)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TurnAllSixTools)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sqlite3ShellSameQueries)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmptyThreadsAdd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
