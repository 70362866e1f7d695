#include "db/db_handle.hpp"

#include <sqlite3.h>

#include <cstdio>
#include <string>

namespace velmora::db {
namespace {

constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
// Runs of writes with fewer rows leave a log that the next commit checkpoints quickly.
constexpr std::uint64_t kApartFromRows = 5'000;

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
  ++db_.bulk_writers_;
  db_.set_autocheckpoint(*guard);
}

DbHandle::BulkWrites::~BulkWrites() {
  std::string file;
  {
    auto guard = db_.lock();
    db_.bulk_rows_ += rows_;
    if (--db_.bulk_writers_ == 0 && !db_.checkpoint_pending_ && db_.bulk_rows_ >= kApartFromRows) {
      const char* name = sqlite3_db_filename(guard->raw(), "main");
      file = name != nullptr ? name : "";
      db_.checkpoint_pending_ = !file.empty();
      db_.bulk_rows_ = 0;
    }
    db_.set_autocheckpoint(*guard);
  }
  if (!file.empty()) db_.checkpoint_apart_later(std::move(file));
}

void DbHandle::set_autocheckpoint(Connection& conn) {
  // Commits leave the log to the checkpoint apart while runs of writes go on and until that
  // checkpoint is over: otherwise the first commit after a large index would copy the
  // whole log under the lock.
  const bool wanted = bulk_writers_ == 0 && !checkpoint_pending_;
  if (wanted == autocheckpoint_) return;
  if (conn.execute_batch(wanted ? "PRAGMA wal_autocheckpoint = 1000" : "PRAGMA wal_autocheckpoint = 0"))
    autocheckpoint_ = wanted;
}

void DbHandle::checkpoint_apart_later(std::string file) {
  std::lock_guard lock(checkpoint_mutex_);
  checkpoint_file_ = std::move(file);
  if (!checkpointer_.joinable()) {
    checkpointer_ = std::jthread([this](std::stop_token stop) {
      std::unique_lock wait(checkpoint_mutex_);
      while (checkpoint_wanted_.wait(wait, stop, [&] { return !checkpoint_file_.empty(); })) {
        const std::string next = std::exchange(checkpoint_file_, {});
        wait.unlock();
        checkpoint_apart(next);
        {
          auto guard = this->lock();
          checkpoint_pending_ = false;
          set_autocheckpoint(*guard);
        }
        wait.lock();
      }
    });
  }
  checkpoint_wanted_.notify_one();
}

}  // namespace velmora::db
