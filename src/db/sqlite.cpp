#include "db/sqlite.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

#include <functional>
#include <unordered_map>

#include "core/utf8.hpp"

namespace velmora::db {
namespace {

std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_NULL: return "Null";
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    default: return "Blob";
  }
}

bool only_blanks(std::string_view rest) {
  for (char c : rest)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ';') return false;
  return true;
}

}  // namespace

ErrorKind error_kind_of(int result_code) {
  switch (result_code) {
    case SQLITE_CONSTRAINT_FOREIGNKEY: return ErrorKind::related_missing;
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY: return ErrorKind::duplicate;
    case SQLITE_CONSTRAINT_NOTNULL: return ErrorKind::required_missing;
    default: break;
  }
  switch (result_code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ErrorKind::busy;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM: return ErrorKind::read_only;
    case SQLITE_FULL: return ErrorKind::disk_full;
    case SQLITE_IOERR: return ErrorKind::disk_error;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return ErrorKind::corrupt;
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_TOOBIG:
    case SQLITE_RANGE: return ErrorKind::invalid_input;
    default: return ErrorKind::other;
  }
}

std::unexpected<Error> sqlite_failure(int result_code, std::string message) {
  return fail_from_below(error_kind_of(result_code), std::move(message));
}

// The idle statements of one connection, by text.
class StatementCache {
 public:
  // More distinct texts than this (lists of ids spelled into the text) are finalized.
  static constexpr std::size_t kMaxIdle = 256;

  ~StatementCache() { clear(); }

  sqlite3_stmt* take(std::string_view sql) {
    const auto it = idle_.find(sql);
    if (it == idle_.end()) return nullptr;
    sqlite3_stmt* stmt = it->second;
    idle_.erase(it);
    return stmt;
  }

  void give_back(std::string sql, sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);  // its last error was reported by the step that met it
    sqlite3_clear_bindings(stmt);
    if (idle_.size() >= kMaxIdle || !idle_.emplace(std::move(sql), stmt).second) sqlite3_finalize(stmt);
  }

  void clear() {
    for (auto& [sql, stmt] : idle_) sqlite3_finalize(stmt);
    idle_.clear();
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, sqlite3_stmt*, Hash, std::equal_to<>> idle_;
};

// ---- Statement ---------------------------------------------------------------------

void Statement::release() noexcept {
  if (stmt_ == nullptr) return;
  if (const auto cache = cache_.lock()) cache->give_back(std::move(sql_), stmt_);
  else sqlite3_finalize(stmt_);
  stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    cache_ = std::move(other.cache_);
    sql_ = std::move(other.sql_);
  }
  return *this;
}

Statement::~Statement() { release(); }

Status Statement::error() const {
  sqlite3* db = sqlite3_db_handle(stmt_);
  return sqlite_failure(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

Status Statement::bind(int index, std::nullptr_t) {
  const int rc = sqlite3_bind_null(stmt_, index);
  return rc == SQLITE_OK ? Status{} : error();
}

Status Statement::bind(int index, std::string_view value) {
  const int rc = sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
  return rc == SQLITE_OK ? Status{} : error();
}

Status Statement::bind_i64(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  return rc == SQLITE_OK ? Status{} : error();
}

Status Statement::bind_f64(int index, double value) {
  const int rc = sqlite3_bind_double(stmt_, index, value);
  return rc == SQLITE_OK ? Status{} : error();
}

Result<bool> Statement::step() {
  switch (sqlite3_step(stmt_)) {
    case SQLITE_ROW: return true;
    case SQLITE_DONE: return false;
    default: return std::unexpected(error().error());
  }
}

Status Statement::step_row() {
  auto row = step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return fail_from_below(ErrorKind::not_found, std::string(kNoRows));
  return {};
}

Status Statement::reset() {
  const int rc = sqlite3_reset(stmt_);
  return rc == SQLITE_OK ? Status{} : error();
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? name : "";
}

bool Statement::column_is_null(int index) const {
  return sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

Status Statement::check_type(int index, int expected) const {
  if (index < 0 || index >= column_count())
    return fail_from_below(ErrorKind::other, fmt::format("Invalid column index: {}", index));
  const int type = sqlite3_column_type(stmt_, index);
  if (type == expected || (expected == SQLITE_FLOAT && type == SQLITE_INTEGER)) return {};
  return fail_from_below(ErrorKind::unreadable, fmt::format("Invalid column type {} at index: {}, name: {}",
                                                           type_name(type), index, column_name(index)));
}

Result<std::string> Statement::column_text(int index) const {
  if (auto ok = check_type(index, SQLITE_TEXT); !ok) return std::unexpected(ok.error());
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  const int size = sqlite3_column_bytes(stmt_, index);
  return repair_utf8(std::string_view(data ? data : "", static_cast<std::size_t>(size)));
}

Result<std::int64_t> Statement::column_i64(int index) const {
  if (auto ok = check_type(index, SQLITE_INTEGER); !ok) return std::unexpected(ok.error());
  return sqlite3_column_int64(stmt_, index);
}

Result<double> Statement::column_f64(int index) const {
  if (auto ok = check_type(index, SQLITE_FLOAT); !ok) return std::unexpected(ok.error());
  return sqlite3_column_double(stmt_, index);
}

Result<std::optional<std::string>> Statement::column_opt_text(int index) const {
  if (index >= 0 && index < column_count() && column_is_null(index)) return std::nullopt;
  return column_text(index);
}

Result<std::optional<std::int64_t>> Statement::column_opt_i64(int index) const {
  if (index >= 0 && index < column_count() && column_is_null(index)) return std::nullopt;
  return column_i64(index);
}

Result<std::optional<double>> Statement::column_opt_f64(int index) const {
  if (index >= 0 && index < column_count() && column_is_null(index)) return std::nullopt;
  return column_f64(index);
}

// ---- Connection --------------------------------------------------------------------

Result<Connection> Connection::open(const std::string& path, int flags) {
  if (path.find('\0') != std::string::npos)
    return fail_from_below(ErrorKind::invalid_input, "path contains a NUL character");
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    sqlite3_close_v2(db);
    return sqlite_failure(code, std::move(message));
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Connection::Connection(sqlite3* db) : db_(db), cache_(std::make_shared<StatementCache>()) {}

void Connection::close() noexcept {
  // The idle statements go first; one still in use is finalized when it is done (its
  // cache is gone by then) and the connection closes after it.
  cache_.reset();
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

Connection::~Connection() { close(); }

Status Connection::error() const { return sqlite_failure(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)); }

Status Connection::execute_batch(std::string_view sql) {
  // sqlite3_exec needs a terminated text.
  const std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return {};
  std::string out = message ? message : sqlite3_errmsg(db_);
  sqlite3_free(message);
  return sqlite_failure(sqlite3_extended_errcode(db_), std::move(out));
}

Result<Statement> Connection::prepare(std::string_view sql) {
  if (cache_) {
    if (sqlite3_stmt* idle = cache_->take(sql)) {
      Statement stmt(idle);
      stmt.cache_ = cache_;
      stmt.sql_ = std::string(sql);
      return stmt;
    }
  }
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  if (rc != SQLITE_OK) return std::unexpected(error().error());
  Statement stmt(raw);
  if (raw == nullptr) return fail_from_below(ErrorKind::other, "SQL text holds no statement");
  const std::size_t used = static_cast<std::size_t>(tail - sql.data());
  if (!only_blanks(sql.substr(used)))
    return fail_from_below(ErrorKind::other, "SQL text holds more than one statement");
  if (cache_) {
    stmt.cache_ = cache_;
    stmt.sql_ = std::string(sql);
  }
  return stmt;
}

Result<int> Connection::run_to_end(Statement& stmt) {
  for (;;) {
    auto row = stmt.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return changes();
  }
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

int Connection::changes() const { return sqlite3_changes(db_); }

// ---- Savepoint ---------------------------------------------------------------------

Result<Savepoint> Savepoint::begin(Connection& conn) {
  if (auto ok = conn.execute("SAVEPOINT velmora_sp"); !ok) return std::unexpected(ok.error());
  return Savepoint(conn);
}

Status Savepoint::commit() {
  if (conn_ == nullptr) return {};
  if (auto ok = conn_->execute("RELEASE velmora_sp"); !ok) return std::unexpected(ok.error());
  conn_ = nullptr;
  return {};
}

void Savepoint::rollback() noexcept {
  (void)conn_->execute("ROLLBACK TO velmora_sp");
  (void)conn_->execute("RELEASE velmora_sp");
}

Savepoint::~Savepoint() {
  if (conn_ != nullptr) rollback();
}

}  // namespace velmora::db
