// Small result writers of the command frame: the JSON forms of the plain result kinds
// (null, a boolean, a text, an integer, a text or null). Records are written by their own
// writers in src/records/.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::commands {

inline constexpr std::string_view json_null = "null";

[[nodiscard]] std::string json_text(std::string_view text);
[[nodiscard]] std::string json_optional_text(const std::optional<std::string>& text);
[[nodiscard]] std::string json_bool(bool value);
[[nodiscard]] std::string json_integer(std::int64_t value);

}  // namespace velmora::commands
