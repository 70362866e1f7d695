// A thin RAII layer over SQLite: Connection, Statement and Savepoint.
//
//   auto stmt = conn.prepare("SELECT id, hall FROM weddings WHERE date = ?1");
//   stmt->bind(1, date);                         // positions are 1-based
//   while (auto row = stmt->step(); row && *row) {
//     auto id = stmt->column_text(0);            // columns are 0-based
//     auto hall = stmt->column_opt_text(1);
//   }
//   auto n = conn.execute("DELETE FROM messages WHERE session_id = ?1", session_id);
//   auto name = conn.query_row("SELECT venue FROM weddings WHERE id = ?1",
//                              [](const Statement& r) { return r.column_text(0); }, id);
//
// Every failure of SQLite itself carries SQLite's own message (sqlite3_errmsg) unchanged,
// as a failure from below whose kind its result code gives (error_kind_of), so that no
// caller sorts failures by their text. Column reads check the storage class and fail with
// "Invalid column type <Null|Integer|Real|Text|Blob> at index: <i>, name: <column>" (kind
// unreadable); a one-row read without a row fails with "Query returned no rows" (kind
// not_found). A connection keeps the statements it prepared once they are
// done (reset, bindings cleared) and hands one out again for the same text: the commands
// run the same few dozen texts over and over, and preparing one costs more than running it.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace velmora::db {

inline constexpr std::string_view kNoRows = "Query returned no rows";

// What a SQLite result code (primary or extended) says of a failure: busy (BUSY, LOCKED),
// read_only (READONLY, CANTOPEN, PERM), disk_full (FULL), disk_error (IOERR), corrupt
// (CORRUPT, NOTADB); of a constraint: related_missing (FOREIGN KEY), duplicate (UNIQUE,
// PRIMARY KEY), required_missing (NOT NULL), invalid_input (the others, and MISMATCH,
// TOOBIG, RANGE); other for the rest.
[[nodiscard]] ErrorKind error_kind_of(int result_code);

// A failure of SQLite: its message as the failure's text and detail, its kind from the
// result code. For the few callers of SQLite's own API (the online backup).
[[nodiscard]] std::unexpected<Error> sqlite_failure(int result_code, std::string message);

class StatementCache;

class Statement {
 public:
  Statement(Statement&& other) noexcept
      : stmt_(std::exchange(other.stmt_, nullptr)), cache_(std::move(other.cache_)), sql_(std::move(other.sql_)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binding by 1-based position. Integers (bool included) bind as INTEGER, floating
  // point as REAL, texts as TEXT (copied), nullptr / std::nullopt as NULL, and an
  // std::optional as its value or NULL.
  Status bind(int index, std::nullptr_t);
  Status bind(int index, std::nullopt_t) { return bind(index, nullptr); }
  Status bind(int index, std::string_view value);
  Status bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Status bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  template <std::integral T>
  Status bind(int index, T value) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
      if (value > static_cast<T>(std::numeric_limits<std::int64_t>::max()))
        return fail_from_below(ErrorKind::invalid_input, "Integer too large for SQLite: " + std::to_string(value));
    }
    return bind_i64(index, static_cast<std::int64_t>(value));
  }
  template <std::floating_point T>
  Status bind(int index, T value) {
    return bind_f64(index, static_cast<double>(value));
  }
  template <class T>
  Status bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, nullptr);
  }
  // Binds the arguments to ?1, ?2, ... in order.
  template <class... Args>
  Status bind_all(const Args&... args) {
    int index = 0;
    Status status;
    ((status = status ? bind(++index, args) : status), ...);
    return status;
  }

  // Runs one step: true when a row is ready to be read, false when the statement is done.
  Result<bool> step();
  // Runs one step that must yield a row; no row fails with "Query returned no rows".
  Status step_row();
  // Rewinds the statement for another run; bindings stay.
  Status reset();

  // Typed reads of the current row by 0-based column index.
  [[nodiscard]] int column_count() const;
  [[nodiscard]] std::string column_name(int index) const;
  // TEXT only. Text that is not valid UTF-8 comes back repaired with U+FFFD.
  [[nodiscard]] Result<std::string> column_text(int index) const;
  // INTEGER only.
  [[nodiscard]] Result<std::int64_t> column_i64(int index) const;
  // REAL or INTEGER.
  [[nodiscard]] Result<double> column_f64(int index) const;
  // NULL gives std::nullopt; anything else reads as above.
  [[nodiscard]] Result<std::optional<std::string>> column_opt_text(int index) const;
  [[nodiscard]] Result<std::optional<std::int64_t>> column_opt_i64(int index) const;
  [[nodiscard]] Result<std::optional<double>> column_opt_f64(int index) const;
  [[nodiscard]] bool column_is_null(int index) const;

  [[nodiscard]] sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Connection;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  // Gives the statement back to its connection's cache, or finalizes it.
  void release() noexcept;
  Status bind_i64(int index, std::int64_t value);
  Status bind_f64(int index, double value);
  [[nodiscard]] Status check_type(int index, int expected) const;
  [[nodiscard]] Status error() const;

  sqlite3_stmt* stmt_;
  std::weak_ptr<StatementCache> cache_;  // where it goes back when done; none: finalized
  std::string sql_;                      // its text, the key in the cache
};

class Connection {
 public:
  // Opens (with sqlite3_open_v2 flags such as SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).
  static Result<Connection> open(const std::string& path, int flags);

  Connection(Connection&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs a text of several statements one after the other; stops at the first failure.
  Status execute_batch(std::string_view sql);
  // Prepares one statement (a text holding more than one fails).
  Result<Statement> prepare(std::string_view sql);
  // Prepares, binds ?1, ?2, ... and runs one statement; returns the number of rows changed.
  template <class... Args>
  Result<int> execute(std::string_view sql, const Args&... args) {
    auto stmt = prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = stmt->bind_all(args...); !bound) return std::unexpected(bound.error());
    return run_to_end(*stmt);
  }
  // Reads the first row through `map` (a callable taking `const Statement&` and
  // returning Result<T>); no row fails with "Query returned no rows".
  template <class Map, class... Args>
  auto query_row(std::string_view sql, Map&& map, const Args&... args)
      -> std::invoke_result_t<Map&, const Statement&> {
    auto stmt = prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = stmt->bind_all(args...); !bound) return std::unexpected(bound.error());
    if (auto row = stmt->step_row(); !row) return std::unexpected(row.error());
    return map(std::as_const(*stmt));
  }
  // Reads every row through `map`; the first failing row fails the whole read.
  template <class Map, class... Args>
  auto query_all(std::string_view sql, Map&& map, const Args&... args)
      -> Result<std::vector<typename std::invoke_result_t<Map&, const Statement&>::value_type>> {
    using T = typename std::invoke_result_t<Map&, const Statement&>::value_type;
    auto stmt = prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = stmt->bind_all(args...); !bound) return std::unexpected(bound.error());
    std::vector<T> rows;
    for (;;) {
      auto more = stmt->step();
      if (!more) return std::unexpected(more.error());
      if (!*more) return rows;
      auto value = map(std::as_const(*stmt));
      if (!value) return std::unexpected(value.error());
      rows.push_back(std::move(*value));
    }
  }

  [[nodiscard]] std::int64_t last_insert_rowid() const;
  [[nodiscard]] int changes() const;
  [[nodiscard]] sqlite3* raw() const { return db_; }

 private:
  explicit Connection(sqlite3* db);
  Result<int> run_to_end(Statement& stmt);
  [[nodiscard]] Status error() const;
  void close() noexcept;

  sqlite3* db_;
  std::shared_ptr<StatementCache> cache_;
};

// A SAVEPOINT held for the lifetime of the object: commit() releases it; destruction
// without commit rolls every change made since back. Savepoints nest.
class Savepoint {
 public:
  static Result<Savepoint> begin(Connection& conn);
  Savepoint(Savepoint&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
  Savepoint& operator=(Savepoint&&) = delete;
  Savepoint(const Savepoint&) = delete;
  ~Savepoint();
  Status commit();

 private:
  explicit Savepoint(Connection& conn) : conn_(&conn) {}
  void rollback() noexcept;
  Connection* conn_;
};

// Runs `work(conn)` (returning a Result) inside one savepoint: committed when it
// succeeds, rolled back when it fails; its result is returned.
template <class Work>
auto in_savepoint(Connection& conn, Work&& work) -> std::invoke_result_t<Work&, Connection&> {
  auto sp = Savepoint::begin(conn);
  if (!sp) return std::unexpected(sp.error());
  auto result = work(conn);
  if (!result) return result;
  if (auto committed = sp->commit(); !committed) return std::unexpected(committed.error());
  return result;
}

}  // namespace velmora::db
