#include "platform/invoke.hpp"

#include <nlohmann/json.hpp>

namespace velmora::platform {

std::string resolve_answer(std::string_view value_json) {
  std::string answer = R"({"resolve":)";
  answer += value_json;
  answer += '}';
  return answer;
}

std::string reject_answer(std::string_view message) {
  nlohmann::json text = std::string(message);
  return R"({"reject":)" + text.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
}

}  // namespace velmora::platform
