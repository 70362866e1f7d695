#include "commands/command_request.hpp"

#include <atomic>
#include <utility>

#include "commands/json_out.hpp"
#include "records/json.hpp"

namespace velmora::commands {

struct CommandReply::Channel {
  std::string command;
  Sink sink;
  std::atomic<bool> answered{false};

  void send(std::string answer) {
    if (answered.exchange(true)) return;
    if (sink) sink(std::move(answer));
  }
  ~Channel() {
    if (!answered.load())
      send(R"({"reject":)" + json_text("Komut yanıt vermeden sona erdi: " + command) + "}");
  }
};

CommandReply::CommandReply(std::string command, Sink sink)
    : channel_(std::make_shared<Channel>()) {
  channel_->command = std::move(command);
  channel_->sink = std::move(sink);
}

void CommandReply::resolve(std::string_view result_json) const {
  if (!channel_) return;
  constexpr std::string_view kOpen = R"({"resolve":)";
  std::string answer;
  answer.reserve(kOpen.size() + result_json.size() + 1);  // a large answer is copied once, not regrown
  answer += kOpen;
  answer += result_json;
  answer += '}';
  channel_->send(std::move(answer));
}

void CommandReply::reject(std::string_view message) const {
  if (!channel_) return;
  channel_->send(R"({"reject":)" + json_text(message) + "}");
}

bool CommandReply::answered() const { return channel_ && channel_->answered.load(); }

Arguments parse_arguments(std::string_view args_json) {
  auto value = records::parse_json(args_json);
  if (!value) return BytesPayload{std::string(args_json)};
  return std::move(*value);
}

}  // namespace velmora::commands
