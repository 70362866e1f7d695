// A live database in a temporary data folder behind a DbHandle, with helpers to run
// shell tools (zipinfo, unzip, sqlite3, python3) on what the backup writes.
#pragma once

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <sqlite3.h>

#include <algorithm>

#include "backup/backup.hpp"
#include "db/database.hpp"
#include "db/db_handle.hpp"
#include "db/test_support.hpp"
#include "peers/peer_process.hpp"
#include "reports/report_files.hpp"

namespace velmora::backup::testing {

namespace fs = std::filesystem;
using reports::testing::file_mode;
using reports::testing::listing;
using reports::testing::read_file;

// The output of a shell command (its stderr dropped).
inline std::string shell(const std::string& command) { return test::run_command(command + " 2>/dev/null"); }

using test::shell_quoted;

// This process's peak resident size in MiB since the last reset_peak().
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
// VmHWM is given in kB: "VmHWM:   65536 kB" loses its six-character label, stod skips the blanks
// and stops at the unit, and 65536 / 1024 gives 64. The answer is 0 when there is no such line.
inline double peak_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// The members are initialised in the order they stand, each path from the one before it and the
// database last. Destruction runs backwards, so the handle is dropped before the folder it lives
// in. Keep that order when adding members.
class BackupTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path data_dir = dir.path / "Velmora";
  fs::path live = data_dir / "velmora.db";
  std::shared_ptr<db::DbHandle> db = open(live);
  // 2025-06-01 18:30:45 UTC.
  TestClock clock{TimePoint(std::chrono::sys_days(std::chrono::year(2025) / 6 / 1)) + std::chrono::hours(18) +
                  std::chrono::minutes(30) + std::chrono::seconds(45)};

  // Static, so that the initialiser of db can call it and a test can open the file again. It
  // throws because ASSERT_* works just in functions that return void.
  static std::shared_ptr<db::DbHandle> open(const fs::path& file) {
    fs::create_directories(file.parent_path());
    auto c = db::open_database(file);
    if (!c) throw std::runtime_error(c.error().message);
    return std::make_shared<db::DbHandle>(std::move(*c));
  }

  // A failed ASSERT_TRUE ends this helper and marks the test failed, but the calling test goes on.
  void sql(const std::string& text) {
    auto guard = db->lock();
    auto done = guard->execute_batch(text);
    ASSERT_TRUE(done) << done.error().message;
  }
  std::int64_t count(const std::string& query) {
    auto guard = db->lock();
    // An error turns into -1, which no row count can equal, so a query on a missing table is told
    // apart from one on an empty table.
    return guard->query_row(query, [](const db::Statement& s) { return s.column_i64(0); }).value_or(-1);
  }
  // Every row of every table of the live database, as sqlite3 prints them.
  std::string dump() {
    // One lock covers the whole dump, so other users of the handle cannot change rows between two
    // tables.
    auto guard = db->lock();
    std::string out;
    // Tables go by name and rows by rowid, which makes two dumps comparable as plain strings.
    auto tables = guard->query_all("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name",
                                   [](const db::Statement& s) { return s.column_text(0); });
    for (const std::string& table : tables.value_or(std::vector<std::string>{})) {
      auto stmt = guard->prepare("SELECT * FROM \"" + table + "\" ORDER BY rowid");
      out += table + ":\n";
      while (stmt && *stmt->step()) {
        for (int i = 0; i < stmt->column_count(); ++i) {
          const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt->raw(), i));
          // NULL prints as nothing, like an empty text: the columns w0, NULL, 5 give "w0||5". The
          // text is copied at once because SQLite's pointer lasts just until the next step.
          out += (i ? "|" : "") + std::string(text ? text : "");
        }
        out += "\n";
      }
    }
    return out;
  }

  // Rows in every kind of table: weddings with long Turkish names and their folders,
  // files, sessions, messages, deliveries, both logs, settings with secrets.
  void fill(int weddings) {
    // One transaction for the whole batch, which spares a commit for each row.
    std::string batch = "BEGIN;";
    for (int i = 0; i < weddings; ++i) {
      // The ids are built from the counter: wedding w0 has the folder fw0 and the indexed file
      // iw0.
      const std::string id = "w" + std::to_string(i);
      batch += "INSERT INTO weddings (id, date, venue, bride_name, groom_name, email_primary, phone_primary) "
               "VALUES ('" + id + "', '2025-06-01', 'Çırağan Sarayı Büyük Balo Salonu', 'Ayşegül Şükrüoğlu', "
               "'Ömer Çağlar Güneş', 'aysegul@example.com', '+905321234567');"
               "INSERT INTO wedding_folders (id, wedding_id, path) VALUES ('f" + id + "', '" + id +
               "', '/media/arşiv/Düğünler/" + id + "');"
               "INSERT INTO file_index (id, wedding_id, full_path, size_bytes) VALUES ('i" + id + "', '" + id +
               "', '/media/arşiv/Düğünler/" + id + "/DSC_0001.NEF', 25165824);";
    }
    // The delivery refers to wedding w0, so fill() needs a count of at least 1. The settings use
    // INSERT OR REPLACE, which also works when a key is already there.
    batch += "INSERT INTO message_sessions (id, channel, sender_id) VALUES ('s1', 'email', 'musteri@example.com');"
             "INSERT INTO messages (id, session_id, direction, content) VALUES ('m1', 's1', 'in', 'Fotoğraflar ne zaman?');"
             "INSERT INTO deliveries (id, wedding_id, channel) VALUES ('d1', 'w0', 'email');"
             "INSERT INTO activity_log (id, event_type, message, created_at) VALUES ('a1', 'delivery_sent', 'Gönderildi', 't');"
             "INSERT INTO audit_log (id, action, details, created_at) VALUES ('u1', 'wedding.create', '{}', 't');"
             "INSERT OR REPLACE INTO settings (key, value) VALUES ('smtp_password', 'gizli-parola'), "
             "('download_secret', 'cok-gizli');"
             "COMMIT;";
    sql(batch);
  }

  // The fixed clock goes in, so times taken from it are the same in each run.
  Result<records::BackupResult> backup(const fs::path& dest) { return create_backup(*db, dest.string(), clock); }
};

}  // namespace velmora::backup::testing
