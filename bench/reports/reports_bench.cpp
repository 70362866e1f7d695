// The report exports at 5,000 weddings with 100 indexed files each, against the
// sqlite3 shell writing the same SELECT as CSV into a file, in the same run.
//
// The register: Turkish couples, venues and halls from small pools, camera-like file
// sizes, two deliveries and an audit and an activity entry per wedding.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include <fmt/format.h>

#include "db/database.hpp"
#include "db/db_handle.hpp"
#include "reports/excel_report.hpp"
#include "reports/pdf_report.hpp"

namespace velmora::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kWeddings = 5'000;
constexpr int kFilesPerWedding = 100;

// What query_weddings reads, for the shell.
constexpr const char* kRegisterSelect =
    "SELECT w.id, w.date, w.time, w.venue, w.hall, w.bride_name, w.groom_name, w.email_primary, "
    "w.phone_primary, w.email_secondary, w.phone_secondary, w.status, w.created_at, w.updated_at, "
    "COALESCE(f.file_count, 0), COALESCE(f.photo_count, 0), COALESCE(f.video_count, 0), "
    "COALESCE(f.total_size_bytes, 0) FROM weddings w LEFT JOIN (SELECT wedding_id, COUNT(*) AS file_count, "
    "SUM(CASE WHEN file_type = 'photo' THEN 1 ELSE 0 END) AS photo_count, "
    "SUM(CASE WHEN file_type = 'video' THEN 1 ELSE 0 END) AS video_count, SUM(size_bytes) AS total_size_bytes "
    "FROM file_index GROUP BY wedding_id) f ON f.wedding_id = w.id ORDER BY w.date DESC, w.id";

class Studio {
 public:
  static Studio& get() {
    static Studio studio;
    return studio;
  }
  db::DbHandle& db() { return *db_; }
  const fs::path& dir() const { return dir_; }
  fs::path database() const { return dir_ / "velmora.db"; }

 private:
  Studio() {
    std::string pattern = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    auto conn = db::open_database(dir_ / "velmora.db");
    if (!conn) throw std::runtime_error(conn.error().message);
    fill(*conn);
    db_ = std::make_unique<db::DbHandle>(std::move(*conn));
  }
  ~Studio() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  static void check(const Status& s) {
    if (!s) throw std::runtime_error(s.error().message);
  }

  static void fill(db::Connection& conn) {
    static const char* brides[] = {"Ayşe", "Elif", "Zeynep", "Merve", "Büşra", "Gülşen", "Şeyma", "İrem", "Özge"};
    static const char* grooms[] = {"Mehmet", "Çağrı", "Oğuz", "Barış", "İlker", "Ümit", "Kerem", "Serkan", "Ali"};
    static const char* surnames[] = {"Yılmaz", "Öztürk", "Şahin", "Çelik", "Yıldız", "Doğan", "Kılıç", "Işık"};
    static const char* venues[] = {"Ağaç Köşkü İzmir", "Çırağan Sarayı Balo Salonu", "Boğaziçi Yalı Davet Evi",
                                   "Sapanca Göl Kenarı Kır Bahçesi", "Kalamış Marina Düğün Salonu"};
    std::mt19937 random(19);
    const auto pick = [&](const auto& list) { return std::string(list[random() % std::size(list)]); };
    check(conn.execute_batch("BEGIN"));
    for (int i = 0; i < kWeddings; ++i) {
      const std::string id = fmt::format("w{:05}", i);
      const std::string bride = pick(brides) + " " + pick(surnames), groom = pick(grooms) + " " + pick(surnames);
      const std::string date = fmt::format("20{:02}-{:02}-{:02}", 20 + i % 7, 1 + i % 12, 1 + i % 28);
      auto added = conn.execute(
          "INSERT INTO weddings (id, date, time, venue, hall, bride_name, groom_name, email_primary, phone_primary, "
          "status, created_at, updated_at) VALUES (?1, ?2, '18:30', ?3, 'Kristal Salon', ?4, ?5, ?6, "
          "'+905551112233', ?7, '2025-01-01T10:00:00+00:00', '2025-01-01T10:00:00+00:00')",
          id, date, pick(venues), bride, groom, fmt::format("cift{}@ornek.com.tr", i),
          i % 3 == 0 ? "ready" : i % 3 == 1 ? "delivered" : "indexed");
      if (!added) throw std::runtime_error(added.error().message);
      auto files = conn.execute(
          "INSERT INTO file_index (id, wedding_id, full_path, filename, extension, size_bytes, file_type, indexed_at) "
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?2 - 1) "
          "SELECT ?1 || '-' || i, ?1, '/arsiv/' || ?1 || '/DSC_' || (10000 + i) || '.jpg', "
          "'DSC_' || (10000 + i) || '.jpg', 'jpg', 6000000 + (i * 7919 + ?3) % 18000000, "
          "CASE WHEN i % 10 = 9 THEN 'video' ELSE 'photo' END, '2025-01-01T00:00:00+00:00' FROM n",
          id, kFilesPerWedding, i);
      if (!files) throw std::runtime_error(files.error().message);
    }
    check(conn.execute_batch("COMMIT"));
  }

  fs::path dir_;
  std::unique_ptr<db::DbHandle> db_;
};

void report(benchmark::State& state, Result<std::uint64_t> (*export_fn)(db::DbHandle&, std::string_view,
                                                                        const fs::path&)) {
  Studio& studio = Studio::get();
  const fs::path dest = studio.dir() / "rapor";
  for (auto _ : state) {
    auto rows = export_fn(studio.db(), "weddings", dest);
    if (!rows || *rows != kWeddings) state.SkipWithError("the export failed");
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(dest));
}

Result<std::uint64_t> excel(db::DbHandle& db, std::string_view type, const fs::path& dest) {
  return reports::export_excel_report(db, type, dest);
}
Result<std::uint64_t> pdf(db::DbHandle& db, std::string_view type, const fs::path& dest) {
  return reports::export_pdf_report(db, type, dest);
}

void BM_ExportExcelWeddings(benchmark::State& state) { report(state, excel); }
void BM_ExportPdfWeddings(benchmark::State& state) { report(state, pdf); }

// The peer: the sqlite3 shell writing the same rows as CSV into a file.
void BM_Sqlite3CsvDump(benchmark::State& state) {
  Studio& studio = Studio::get();
  const fs::path dest = studio.dir() / "register.csv";
  const std::string command =
      fmt::format("sqlite3 -csv '{}' \"{}\" > '{}'", studio.database().string(), kRegisterSelect, dest.string());
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("sqlite3 failed");
  state.counters["bytes"] = static_cast<double>(fs::file_size(dest));
}

BENCHMARK(BM_Sqlite3CsvDump)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ExportExcelWeddings)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ExportPdfWeddings)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace velmora::bench
