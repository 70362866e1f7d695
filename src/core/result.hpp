// Errors as values: every operation that can fail returns Result<T>.
// An Error carries the one message that may reach the user (Turkish for our own
// failures, the library's own text for database failures).
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace velmora {

// What a failure is about, for the few callers that act on it (the reminders stop a pass
// when the mail server itself fails); the message stays the one text.
enum class ErrorKind {
  other,
  service,  // the outside service as a whole: no connection, TLS, time-out, refused login
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::other;
};

template <class T>
using Result = std::expected<T, Error>;

using Status = Result<void>;

[[nodiscard]] inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::other) {
  return std::unexpected<Error>(Error{std::move(message), kind});
}

}  // namespace velmora
