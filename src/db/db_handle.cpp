#include "db/db_handle.hpp"

#include <sqlite3.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace velmora::db {
namespace {

constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
// About the log of SQLite's own automatic checkpoint (1,000 pages of 4 KiB).
constexpr off_t kApartFromBytes = 4 * 1024 * 1024;

// A passive checkpoint through a connection of its own: it copies what it can of the log
// into the database and waits for no reader or writer.
void checkpoint_apart(const std::string& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, kFlags, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    // A connection that has read nothing yet does not know the file is in WAL mode, and
    // its checkpoint would do nothing: read the schema's version first.
    int rc = sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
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
  // A log that the runs of writes left small is checkpointed by the next commits as usual;
  // many small runs (an import indexing thousands of empty folders) open no connection each.
  struct stat wal {};
  if (!file.empty() && ::stat((file + "-wal").c_str(), &wal) == 0 && wal.st_size >= kApartFromBytes)
    checkpoint_apart(file);
}

}  // namespace velmora::db
