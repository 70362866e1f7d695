#include "commands/json_out.hpp"

#include "records/json.hpp"

namespace velmora::commands {

std::string json_text(std::string_view text) { return records::to_json(text); }

std::string json_optional_text(const std::optional<std::string>& text) {
  return records::to_json(text);
}

std::string json_bool(bool value) { return value ? "true" : "false"; }

std::string json_integer(std::int64_t value) { return records::to_json(value); }

}  // namespace velmora::commands
