#include "db/db_handle.hpp"

#include <sqlite3.h>

#include <cstdio>
#include <string>

namespace velmora::db {
namespace {

constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;

// A passive checkpoint through a connection of its own: it copies what it can of the log
// into the database and waits for no reader or writer.
void checkpoint_apart(const std::string& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, kFlags, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (rc != SQLITE_OK) std::fprintf(stderr, "Veritabanı günlüğü aktarılamadı: %s\n", sqlite3_errmsg(db));
  }
  sqlite3_close(db);
}

}  // namespace

DbHandle::BulkWrites::BulkWrites(DbHandle& db) : db_(db) {
  auto guard = db_.lock();
  if (db_.bulk_writers_++ == 0) (void)guard->execute_batch("PRAGMA wal_autocheckpoint = 0");
}

DbHandle::BulkWrites::~BulkWrites() {
  std::string file;
  {
    auto guard = db_.lock();
    if (--db_.bulk_writers_ != 0) return;
    (void)guard->execute_batch("PRAGMA wal_autocheckpoint = 1000");
    const char* name = sqlite3_db_filename(guard->raw(), "main");
    file = name != nullptr ? name : "";
  }
  if (!file.empty()) checkpoint_apart(file);
}

}  // namespace velmora::db
