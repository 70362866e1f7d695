// DbHandle: the process's one SQLite connection behind one lock. lock() returns the
// guard that is the only way to reach the Connection; hold it for the whole of a piece
// of database work and let it go before slow work (walks, packaging, network). The lock
// is not re-entrant: never call anything that locks again while holding a guard.
//
// The lock is fair: callers get the connection in the order they asked for it. A plain
// mutex lets the thread that has just let it go take it straight back, so an indexer
// writing batch after batch could keep a one-row command waiting for seconds; with
// tickets a command that waits runs between two batches.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "db/sqlite.hpp"

namespace velmora::db {

// A ticket lock: first come, first served.
class FairMutex {
 public:
  void lock() {
    std::unique_lock guard(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    turn_.wait(guard, [&] { return serving_ == ticket; });
  }
  void unlock() {
    {
      std::lock_guard guard(mutex_);
      ++serving_;
    }
    turn_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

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
    Guard(FairMutex& mutex, Connection& conn) : lock_(mutex), conn_(&conn) {}
    std::unique_lock<FairMutex> lock_;
    Connection* conn_;
  };

  // Waits for the connection, in turn, and holds it until the guard is destroyed.
  [[nodiscard]] Guard lock() { return Guard(mutex_, conn_); }

  // A long run of writes (a folder index). While one lives, commits do not checkpoint
  // the log: each checkpoint waits for the disk twice, and a large index would checkpoint
  // dozens of times under the lock. When the last one ends, the log is checkpointed once
  // by a connection of its own on a thread of the handle's, with the lock let go (readers
  // and writers go on meanwhile, without checkpoints of their own until it is over), when
  // the runs wrote enough rows to be worth it; after fewer the next commits checkpoint as
  // usual. Made and ended without holding the lock.
  class BulkWrites {
   public:
    explicit BulkWrites(DbHandle& db);
    ~BulkWrites();
    BulkWrites(const BulkWrites&) = delete;
    BulkWrites& operator=(const BulkWrites&) = delete;

    // Counts rows written during the run.
    void wrote(std::uint64_t rows) { rows_ += rows; }

   private:
    DbHandle& db_;
    std::uint64_t rows_ = 0;
  };

 private:
  // Hands the database file to the checkpoint thread, started on first use.
  void checkpoint_apart_later(std::string file);
  // Turns the commits' own checkpoints off while runs of writes or a checkpoint apart are
  // under way, and on again after. Under the lock.
  void set_autocheckpoint(Connection& conn);

  FairMutex mutex_;
  Connection conn_;
  int bulk_writers_ = 0;         // under the lock
  std::uint64_t bulk_rows_ = 0;  // under the lock: rows of the runs since the last checkpoint
  bool checkpoint_pending_ = false;  // under the lock: handed to the checkpoint thread, not over yet
  bool autocheckpoint_ = true;       // under the lock: the commits checkpoint the log themselves
  std::mutex checkpoint_mutex_;
  std::condition_variable_any checkpoint_wanted_;
  std::string checkpoint_file_;  // under checkpoint_mutex_; empty while none is asked for
  std::jthread checkpointer_;    // last member: stopped and joined before the connection closes
};

}  // namespace velmora::db
