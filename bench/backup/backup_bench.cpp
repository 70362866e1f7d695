// Backup and restore of a studio's database (5,000 weddings, their folders and a file
// index with long Turkish paths, grown to VELMORA_BENCH_BACKUP_MB, default 500) against
// sqlite3's ".backup" + "zip -0 -q" and ".restore" (also after "unzip -p" of our archive),
// in the same run. Counters: the process's peak memory during the operation (VmHWM,
// reset before it) and the longest a writer thread waited for the connection meanwhile
// (the longest hold of its lock).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "backup/backup.hpp"
#include "db/database.hpp"
#include "db/db_handle.hpp"

namespace {

namespace fs = std::filesystem;
using velmora::db::DbHandle;

struct Studio {
  fs::path root;
  fs::path live;
  fs::path archive;
  std::shared_ptr<DbHandle> db;

  Studio() {
    std::string pattern = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    live = root / "Velmora" / "velmora.db";
    archive = root / "yedekler" / "velmora-yedek.zip";
    fs::create_directories(live.parent_path());
    auto conn = velmora::db::open_database(live);
    if (!conn) throw std::runtime_error(conn.error().message);
    const char* mb = ::getenv("VELMORA_BENCH_BACKUP_MB");
    const std::uintmax_t target = (mb ? std::stoull(mb) : 500) << 20;
    (void)conn->execute_batch(
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
        "INSERT INTO weddings (id, date, venue, bride_name, groom_name, email_primary, phone_primary) "
        "SELECT 'w' || i, '2025-' || (i % 12 + 1) || '-' || (i % 28 + 1), 'Çırağan Sarayı Büyük Balo Salonu', "
        "'Ayşegül Şükrüoğlu ' || i, 'Ömer Çağlar Güneş', 'cift' || i || '@example.com', '+90532' || i FROM n;"
        "INSERT INTO wedding_folders (id, wedding_id, path) SELECT 'f' || id, id, "
        "'/media/stüdyo/Arşiv 2025/Düğünler/' || bride_name || ' & ' || groom_name FROM weddings;"
        "COMMIT;");
    for (int batch = 0; fs::file_size(live) < target; ++batch) {
      // 100,000 files a batch: camera-like sizes and names under each wedding's folder.
      (void)conn->execute(
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
          "INSERT INTO file_index (id, wedding_id, full_path, filename, extension, size_bytes, file_type, indexed_at) "
          "SELECT printf('b%d-%d', ?1, i), 'w' || (i % 5000 + 1), "
          "printf('/media/stüdyo/Arşiv 2025/Düğünler/Ayşegül Şükrüoğlu %d & Ömer Çağlar Güneş/Gelin Hazırlık/DSC_%05d_%d.NEF', i % 5000 + 1, i, ?1), "
          "printf('DSC_%05d.NEF', i), 'nef', 18000000 + (i * 7919) % 14000000, 'photo', '2025-06-01T12:00:00+00:00' FROM n",
          batch);
    }
    (void)conn->execute_batch("PRAGMA wal_checkpoint(TRUNCATE);");
    db = std::make_shared<DbHandle>(std::move(*conn));
  }
  ~Studio() {
    db.reset();
    fs::remove_all(root);
  }
};

Studio& studio() {
  static Studio s;
  return s;
}

// The peak resident size since the last reset, in MiB.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peak_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

void run_shell(benchmark::State& state, const std::string& command) {
  if (std::system(command.c_str()) != 0) state.SkipWithError(command.c_str());
}

// A thread that updates one wedding every millisecond through the shared connection
// and keeps the longest it waited for the connection's lock.
class Writer {
 public:
  explicit Writer(DbHandle& db)
      : thread_([this, &db] {
          for (int i = 0; !done_; ++i) {
            {
              const auto asked = std::chrono::steady_clock::now();
              auto guard = db.lock();
              const double ms =
                  std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
              if (ms > longest_) longest_ = ms;
              (void)guard->execute("UPDATE weddings SET status = 'ready' WHERE id = ?1",
                                   "w" + std::to_string(i % 5000 + 1));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  // Stops the thread; the longest wait in milliseconds.
  double stop() {
    done_ = true;
    thread_.join();
    return longest_;
  }

 private:
  std::atomic<bool> done_{false};
  std::atomic<double> longest_{0};
  std::thread thread_;
};

// Runs `operation` (answering a Result) as the timed part of each iteration, with a
// writer going on meanwhile; `before` runs untimed first.
template <class Before, class Operation>
void timed_with_writer(benchmark::State& state, Before before, Operation operation) {
  Studio& s = studio();
  double peak = 0, longest_wait_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    before();
    Writer writer(*s.db);
    reset_peak();
    state.ResumeTiming();
    auto result = operation();
    state.PauseTiming();
    longest_wait_ms = std::max(longest_wait_ms, writer.stop());
    peak = std::max(peak, peak_mib());
    if (!result) state.SkipWithError(result.error().message.c_str());
    state.ResumeTiming();
  }
  state.counters["peak_MiB"] = peak;
  state.counters["longest_writer_wait_ms"] = longest_wait_ms;
  state.counters["db_MiB"] = static_cast<double>(fs::file_size(s.live)) / (1 << 20);
}

void BM_CreateBackup(benchmark::State& state) {
  Studio& s = studio();
  timed_with_writer(state, [] {}, [&] { return velmora::backup::create_backup(*s.db, s.archive.string()); });
}
BENCHMARK(BM_CreateBackup)->Unit(benchmark::kSecond)->Iterations(3);

void BM_PeerBackupSqliteThenZip(benchmark::State& state) {
  Studio& s = studio();
  const fs::path copy = s.root / "peer" / "velmora.db";
  fs::create_directories(copy.parent_path());
  for (auto _ : state) {
    fs::remove(copy);
    fs::remove(s.root / "peer" / "peer.zip");
    run_shell(state, fmt::format("sqlite3 '{}' \".backup '{}'\" && cd '{}' && zip -0 -q peer.zip velmora.db",
                                 s.live.string(), copy.string(), copy.parent_path().string()));
  }
}
BENCHMARK(BM_PeerBackupSqliteThenZip)->Unit(benchmark::kSecond)->Iterations(3);

void BM_RestoreBackup(benchmark::State& state) {
  Studio& s = studio();
  if (!fs::exists(s.archive)) (void)velmora::backup::create_backup(*s.db, s.archive.string());
  const auto remove_safety_copies = [&] {
    for (const auto& e : fs::directory_iterator(s.live.parent_path()))
      if (e.path().string().find(".pre-restore-") != std::string::npos) fs::remove(e.path());
  };
  timed_with_writer(state, remove_safety_copies,
                    [&] { return velmora::backup::restore_backup(*s.db, s.archive.string()); });
}
BENCHMARK(BM_RestoreBackup)->Unit(benchmark::kSecond)->Iterations(3);

void BM_PeerRestoreSqlite(benchmark::State& state) {
  Studio& s = studio();
  const fs::path copy = s.root / "peer" / "velmora.db";
  const fs::path target = s.root / "peer" / "hedef.db";
  if (!fs::exists(copy)) run_shell(state, fmt::format("sqlite3 '{}' \".backup '{}'\"", s.live.string(), copy.string()));
  run_shell(state, fmt::format("cp '{}' '{}'", s.live.string(), target.string()));
  for (auto _ : state) run_shell(state, fmt::format("sqlite3 '{}' \".restore '{}'\"", target.string(), copy.string()));
}
BENCHMARK(BM_PeerRestoreSqlite)->Unit(benchmark::kSecond)->Iterations(3);

// The same work as ours up to the check: the database taken out of our archive first.
void BM_PeerUnzipThenRestoreSqlite(benchmark::State& state) {
  Studio& s = studio();
  if (!fs::exists(s.archive)) (void)velmora::backup::create_backup(*s.db, s.archive.string());
  const fs::path extracted = s.root / "peer" / "cikan.db";
  const fs::path target = s.root / "peer" / "hedef.db";
  fs::create_directories(target.parent_path());
  run_shell(state, fmt::format("cp '{}' '{}'", s.live.string(), target.string()));
  for (auto _ : state)
    run_shell(state, fmt::format("unzip -p '{}' velmora.db > '{}' && sqlite3 '{}' \".restore '{}'\"",
                                 s.archive.string(), extracted.string(), target.string(), extracted.string()));
}
BENCHMARK(BM_PeerUnzipThenRestoreSqlite)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
