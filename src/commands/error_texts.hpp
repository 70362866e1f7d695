// The Turkish answers of the wedding, folder and disk commands for failures whose text
// comes from below them (SQLite, the C library): one table from the command and the
// internal text to the sentence the studio reads. The internal text goes to stderr; a
// failure that is already the command's own text passes unchanged.
#pragma once

#include <string_view>
#include <utility>

#include "core/result.hpp"

namespace velmora::commands {

[[nodiscard]] Error user_facing_error(std::string_view command, const Error& error);

template <class T>
[[nodiscard]] Result<T> in_turkish(std::string_view command, Result<T> result) {
  if (result) return result;
  return std::unexpected(user_facing_error(command, result.error()));
}

}  // namespace velmora::commands
