/*
 * Lends database connections and takes them back when the lease is destroyed. lease() picks an
 * idle reader or opens a new one, statement() fills that reader's cache, and the destructor
 * rewinds the cached statements before give_back() stores the reader. The cache travels with its
 * connection, so the next lease finds it filled.
 */
#include "http/reader_pool.hpp"

#include <sqlite3.h>

namespace velmora::http {

ReaderLease::~ReaderLease() {
  // A moved-from lease has a null pool and gives nothing back.
  if (!pool_) return;
  for (auto& [sql, stmt] : reader_.statements) (void)stmt.reset();
  pool_->give_back(file_, std::move(reader_));
}

Result<db::Statement*> ReaderLease::statement(std::string_view sql) {
  auto it = reader_.statements.find(sql);
  if (it == reader_.statements.end()) {
    auto prepared = reader_.conn.prepare(sql);
    if (!prepared) return std::unexpected(prepared.error());
    it = reader_.statements.emplace(std::string(sql), std::move(*prepared)).first;
  } else if (auto rewound = it->second.reset(); !rewound) {
    return std::unexpected(rewound.error());
  }
  // Map nodes do not move, so this pointer survives later insertions; asking for the same SQL
  // again rewinds the same statement.
  return &it->second;
}

Result<ReaderLease> ReaderPool::lease(const std::string& file) {
  if (file.empty()) return fail("Veritabanı henüz açık değil");
  {
    std::lock_guard lock(mutex_);
    if (file == file_ && !idle_.empty()) {
      PooledReader reader = std::move(idle_.back());
      idle_.pop_back();
      return ReaderLease(shared_from_this(), file, std::move(reader));
    }
  }
  // Opened outside the lock, so a slow open does not hold up other leases.
  auto conn = db::Connection::open(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  if (!conn) return std::unexpected(conn.error());
  if (auto set = conn->execute_batch("PRAGMA busy_timeout = 5000;"); !set)
    return std::unexpected(set.error());
  return ReaderLease(shared_from_this(), file, PooledReader{std::move(*conn), {}});
}

void ReaderPool::give_back(const std::string& file, PooledReader reader) {
  std::lock_guard lock(mutex_);
  if (file != file_) {  // another database was installed: the old readers go
    idle_.clear();
    file_ = file;
  }
  // With 8 already idle, the reader is dropped instead.
  if (idle_.size() < kKeptIdle) idle_.push_back(std::move(reader));
}

}  // namespace velmora::http
