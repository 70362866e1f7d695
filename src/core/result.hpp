// Errors as values: every operation that can fail returns Result<T>.
//
// An Error is one failure. `message` is the text callers read and pass on: the program's
// own Turkish sentence, or, for a failure that comes from below (SQLite, the C library,
// a library), that layer's own text until a caller words it. `kind` says what went wrong,
// for the code that acts on it and for the command dispatcher, which answers the page
// with the Turkish sentence of the kind (commands/error_texts). `detail` keeps the
// technical text from below, which goes to stderr when the page gets a sentence instead.
//
//   return fail("Klasör yolu boş olamaz.");                        // the program's own
//   return fail_from_below(ErrorKind::busy, sqlite3_errmsg(db));    // the layer below's
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace velmora {

enum class ErrorKind {
  other,             // nothing more is known
  service,           // the outside service as a whole: no connection, TLS, time-out, refused login
  unreachable,       // a peer that did not answer: no connection, no such host, time-out
  not_found,         // the record asked for is not there
  related_missing,   // a record it refers to is not there (a foreign key)
  duplicate,         // a record with the same key is there already
  required_missing,  // a value that may not be empty is
  invalid_input,     // a value the store does not take
  busy,              // the database is held by another writer for now
  read_only,         // the database cannot be written, or not opened for writing
  disk_full,         // no room left for the write
  disk_error,        // reading or writing the file failed
  unreadable,        // a stored row does not read as its record
  corrupt,           // the database file is damaged or is no database
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::other;
  std::string detail;  // the technical text from below; empty for the program's own failures

  // True while the message is still the text from below, which no caller has worded.
  [[nodiscard]] bool from_below() const { return !detail.empty() && message == detail; }
};

template <class T>
using Result = std::expected<T, Error>;

using Status = Result<void>;

// The program's own failure.
[[nodiscard]] inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::other) {
  return std::unexpected<Error>(Error{std::move(message), kind});
}

// A failure of the layer below, its own text kept as message and detail.
[[nodiscard]] inline std::unexpected<Error> fail_from_below(ErrorKind kind, std::string detail) {
  std::string message = detail;
  return std::unexpected<Error>(Error{std::move(message), kind, std::move(detail)});
}

}  // namespace velmora
