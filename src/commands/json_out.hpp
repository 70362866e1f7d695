// Small result writers of the command frame: the JSON forms of the plain result kinds
// (null, a boolean, a text, an integer, a text or null), and any outcome written by the
// record rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/json.hpp"

namespace velmora::commands {

inline constexpr std::string_view json_null = "null";

[[nodiscard]] std::string json_text(std::string_view text);
[[nodiscard]] std::string json_optional_text(const std::optional<std::string>& text);
[[nodiscard]] std::string json_bool(bool value);
[[nodiscard]] std::string json_integer(std::int64_t value);

// A body's outcome written by the record rules, or its failure unchanged.
template <class T>
[[nodiscard]] Result<std::string> written(const Result<T>& value) {
  if (!value) return std::unexpected(value.error());
  return records::to_json(*value);
}

}  // namespace velmora::commands
