/*
 * Lends read-only SQLite connections and takes them back when a lease ends; the idle ones belong
 * to one database file at a time, and the mutex guards both the list and that file name.
 */
#include "delivery/reader_pool.hpp"

#include <sqlite3.h>

namespace velmora::delivery {

// A moved-from lease has a null pool, so its connection is returned only once.
ReaderLease::~ReaderLease() {
  if (pool_) pool_->give_back(file_, std::move(conn_));
}

Result<ReaderLease> ReaderPool::lease(const std::string& file) {
  if (file.empty()) return fail("Veritabanı henüz açık değil");
  {
    std::lock_guard lock(mutex_);
    if (file == file_ && !idle_.empty()) {
      db::Connection conn = std::move(idle_.back());
      idle_.pop_back();
      return ReaderLease(shared_from_this(), file, std::move(conn));
    }
  }
  // Opened outside the lock, so a slow open does not hold up other requests.
  auto conn = db::Connection::open(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  if (!conn) return std::unexpected(conn.error());
  if (auto set = conn->execute_batch("PRAGMA busy_timeout = 5000;"); !set)
    return std::unexpected(set.error());
  return ReaderLease(shared_from_this(), file, std::move(*conn));
}

void ReaderPool::give_back(const std::string& file, db::Connection conn) {
  std::lock_guard lock(mutex_);
  if (file != file_) {  // another database was installed: the old readers go
    idle_.clear();
    file_ = file;
  }
  if (idle_.size() < kKeptIdle) idle_.push_back(std::move(conn));
}

}  // namespace velmora::delivery
