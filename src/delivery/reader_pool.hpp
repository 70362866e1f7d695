// Read-only connections to the database for the download server's requests, kept in a
// small pool so that a token route does not open the database file anew each time
// (the database is in WAL mode: readers never wait for the writer).
//
//   auto lease = pool->lease(file);   // Result<ReaderLease>
//   get_delivery(*lease, id);         // a db::Connection&, back in the pool afterwards
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace velmora::delivery {

class ReaderPool;

// One connection on loan; it goes back to its pool when the lease ends.
class ReaderLease {
 public:
  ReaderLease(std::shared_ptr<ReaderPool> pool, std::string file, db::Connection conn)
      : pool_(std::move(pool)), file_(std::move(file)), conn_(std::move(conn)) {}
  ReaderLease(ReaderLease&&) noexcept = default;
  ReaderLease& operator=(ReaderLease&&) noexcept = default;
  ~ReaderLease();

  db::Connection& operator*() { return conn_; }
  db::Connection* operator->() { return &conn_; }
  operator db::Connection&() { return conn_; }  // NOLINT: passed where a connection is read

 private:
  std::shared_ptr<ReaderPool> pool_;
  std::string file_;
  db::Connection conn_;
};

class ReaderPool : public std::enable_shared_from_this<ReaderPool> {
 public:
  static constexpr std::size_t kKeptIdle = 8;

  // A connection to `file`: an idle one of the pool, or a new one.
  [[nodiscard]] Result<ReaderLease> lease(const std::string& file);

 private:
  friend class ReaderLease;
  void give_back(const std::string& file, db::Connection conn);

  std::mutex mutex_;
  std::string file_;  // the idle connections' database
  std::vector<db::Connection> idle_;
};

}  // namespace velmora::delivery
