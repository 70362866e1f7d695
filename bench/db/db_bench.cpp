// Opening an existing database (connection, PRAGMAs, the schema statements that find
// everything present) and loading the settings record, with a bare open for reference.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "db/database.hpp"
#include "db/settings.hpp"

namespace {

namespace fs = std::filesystem;

struct BenchDir {
  fs::path path;
  BenchDir() {
    std::string pattern = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~BenchDir() { fs::remove_all(path); }
};

// A database with the full schema and a complete settings record.
fs::path prepared_database(const BenchDir& dir) {
  const fs::path file = dir.path / "velmora.db";
  auto conn = velmora::db::open_database(file);
  if (!conn) throw std::runtime_error(conn.error().message);
  velmora::records::AppSettings s;
  s.smtp_host = "smtp.gmail.com";
  s.smtp_user = "studio@example.com";
  s.smtp_password = "app-password";
  s.openai_api_key = "sk-test";
  s.ai_provider = "openai";
  s.public_download_url = "https://abc.trycloudflare.com";
  if (auto ok = velmora::db::store_settings(*conn, s); !ok) throw std::runtime_error(ok.error().message);
  return file;
}

void BM_OpenBareConnection(benchmark::State& state) {
  BenchDir dir;
  const fs::path file = prepared_database(dir);
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
}
BENCHMARK(BM_OpenBareConnection)->Unit(benchmark::kMicrosecond);

void BM_OpenDatabaseExisting(benchmark::State& state) {
  BenchDir dir;
  const fs::path file = prepared_database(dir);
  for (auto _ : state) {
    auto conn = velmora::db::open_database(file);
    if (!conn) state.SkipWithError(conn.error().message.c_str());
    benchmark::DoNotOptimize(conn);
  }
}
BENCHMARK(BM_OpenDatabaseExisting)->Unit(benchmark::kMicrosecond);

void BM_LoadSettings(benchmark::State& state) {
  BenchDir dir;
  auto conn = velmora::db::open_database(prepared_database(dir));
  for (auto _ : state) {
    auto settings = velmora::db::load_settings(*conn);
    benchmark::DoNotOptimize(settings);
  }
}
BENCHMARK(BM_LoadSettings)->Unit(benchmark::kMicrosecond);

}  // namespace
