// One command invocation as a host hands it to the dispatcher: the name, the arguments
// (a parsed JSON value, or raw bytes when the payload was not JSON), and the one-shot
// reply channel. Also the application handle through which commands reach the window
// (events, exit).
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace velmora::commands {

// What a command may ask of the window that called it.
struct AppHandle {
  // Sends an event with its JSON payload to the page (`tunnel-status`).
  std::function<void(std::string_view event, std::string payload_json)> emit;
  // Asks the application to end with this exit code.
  std::function<void(int exit_code)> exit;
};

// Arguments that arrived as bytes instead of JSON.
struct BytesPayload {
  std::string bytes;
};

using Arguments = std::variant<nlohmann::json, BytesPayload>;

// The one answer of a request. The sink receives the answer object as compact JSON text:
// {"resolve":VALUE} or {"reject":VALUE}. Copies share one channel; the first answer is
// sent and any later one is dropped. Should every copy go away unanswered (a fault of
// ours), the request is still rejected once, so that no caller waits for ever.
class CommandReply {
 public:
  using Sink = std::function<void(std::string answer_json)>;

  CommandReply() = default;
  CommandReply(std::string command, Sink sink);

  // `result_json`: the command's result as compact JSON text ("null" for no result).
  void resolve(std::string_view result_json) const;
  // `message`: the rejection text; it travels as a JSON string.
  void reject(std::string_view message) const;
  [[nodiscard]] bool answered() const;

 private:
  struct Channel;
  std::shared_ptr<Channel> channel_;
};

struct CommandRequest {
  std::string name;
  Arguments args;
  CommandReply reply;
};

// Parses the arguments text of a host; text that is not JSON becomes a bytes payload.
[[nodiscard]] Arguments parse_arguments(std::string_view args_json);

}  // namespace velmora::commands
