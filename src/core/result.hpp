// Errors as values: every operation that can fail returns Result<T>.
// An Error carries the one message that may reach the user (Turkish for our own
// failures, the library's own text for database failures).
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace velmora {

struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

using Status = Result<void>;

[[nodiscard]] inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace velmora
