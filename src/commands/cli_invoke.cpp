#include "commands/cli_invoke.hpp"

#include <future>

#include "commands/dispatcher.hpp"
#include "db/db_handle.hpp"
#include "db/settings.hpp"
#include "records/json.hpp"
#include "tunnel/tunnel_state.hpp"
#include "verification/guards.hpp"

namespace velmora::commands {

std::string invoke_for_cli(const std::filesystem::path& data_dir, db::Connection conn,
                           std::string_view name, std::string_view args_json) {
  AppState state;
  state.download_secret = db::get_setting(conn, "download_secret").value_or("");
  state.db = std::make_shared<db::DbHandle>(std::move(conn));
  state.tunnel = tunnel::new_tunnel_state();  // no tunnel runs in the command-line tool
  state.conversations = std::make_shared<verification::ConversationGuards>();
  const InvokeHandler invoke = command_dispatcher(CommandDispatcher(
      {.runtime = std::make_shared<Runtime>(), .state = std::move(state), .data_dir = data_dir}));
  auto answered = std::make_shared<std::promise<std::string>>();
  invoke(std::string(name), std::string(args_json),
         [answered](std::string answer) { answered->set_value(std::move(answer)); });
  const std::string answer = answered->get_future().get();
  // {"resolve":VALUE} or {"reject":VALUE}: the key, a blank, the value as it was written.
  const auto parsed = records::parse_json(answer);
  const std::string kind = parsed && parsed->contains("resolve") ? "resolve" : "reject";
  return kind + " " + answer.substr(kind.size() + 4, answer.size() - kind.size() - 5);
}

}  // namespace velmora::commands
