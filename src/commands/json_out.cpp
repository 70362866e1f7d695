#include "commands/json_out.hpp"

#include <nlohmann/json.hpp>

namespace velmora::commands {

std::string json_text(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_optional_text(const std::optional<std::string>& text) {
  return text ? json_text(*text) : std::string(json_null);
}

std::string json_bool(bool value) { return value ? "true" : "false"; }

std::string json_integer(std::int64_t value) { return std::to_string(value); }

}  // namespace velmora::commands
