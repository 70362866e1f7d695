// Read-only connections to the database for the download server's requests, kept in a
// small pool so that a token route does not open the database file anew each time
// (the database is in WAL mode: readers never wait for the writer).
//
//   auto lease = pool->lease(file);   // Result<ReaderLease>
//   get_delivery(*lease, id);         // a db::Connection&, back in the pool afterwards
//
// A lease also keeps the statements of the hottest queries prepared (statement()), so a
// token route does not parse its SQL again on every request.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace velmora::http {

class ReaderPool;

// A read-only connection and the statements prepared on it, by their SQL text.
struct PooledReader {
  db::Connection conn;
  std::map<std::string, db::Statement, std::less<>> statements;
};

// One connection on loan; it goes back to its pool when the lease ends.
class ReaderLease {
 public:
  ReaderLease(std::shared_ptr<ReaderPool> pool, std::string file, PooledReader reader)
      : pool_(std::move(pool)), file_(std::move(file)), reader_(std::move(reader)) {}
  ReaderLease(ReaderLease&&) noexcept = default;
  ReaderLease& operator=(ReaderLease&&) noexcept = default;
  ~ReaderLease();

  db::Connection& operator*() { return reader_.conn; }
  db::Connection* operator->() { return &reader_.conn; }
  operator db::Connection&() { return reader_.conn; }  // NOLINT: passed where a connection is read

  // `sql` prepared once per connection, rewound for this use (its bindings are then
  // set anew by the caller). Every statement is rewound again when the lease ends, so
  // an idle connection holds no read transaction open.
  [[nodiscard]] Result<db::Statement*> statement(std::string_view sql);

 private:
  std::shared_ptr<ReaderPool> pool_;
  std::string file_;
  PooledReader reader_;
};

class ReaderPool : public std::enable_shared_from_this<ReaderPool> {
 public:
  static constexpr std::size_t kKeptIdle = 8;

  // A connection to `file`: an idle one of the pool, or a new one.
  [[nodiscard]] Result<ReaderLease> lease(const std::string& file);

 private:
  friend class ReaderLease;
  void give_back(const std::string& file, PooledReader reader);

  std::mutex mutex_;
  std::string file_;  // the idle connections' database
  std::vector<PooledReader> idle_;
};

}  // namespace velmora::http
