// DbHandle: the process's one SQLite connection behind one mutex. lock() returns the
// guard that is the only way to reach the Connection; hold it for the whole of a piece
// of database work and let it go before slow work (walks, packaging, network). The mutex
// is not re-entrant: never call anything that locks again while holding a guard.
#pragma once

#include <mutex>
#include <utility>

#include "db/sqlite.hpp"

namespace velmora::db {

class DbHandle {
 public:
  explicit DbHandle(Connection conn) : conn_(std::move(conn)) {}
  DbHandle(const DbHandle&) = delete;
  DbHandle& operator=(const DbHandle&) = delete;

  class Guard {
   public:
    Connection& conn() { return *conn_; }
    Connection& operator*() { return *conn_; }
    Connection* operator->() { return conn_; }

   private:
    friend class DbHandle;
    Guard(std::mutex& mutex, Connection& conn) : lock_(mutex), conn_(&conn) {}
    std::unique_lock<std::mutex> lock_;
    Connection* conn_;
  };

  // Waits for the connection and holds it until the guard is destroyed.
  [[nodiscard]] Guard lock() { return Guard(mutex_, conn_); }

 private:
  std::mutex mutex_;
  Connection conn_;
};

}  // namespace velmora::db
