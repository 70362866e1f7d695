// The command dispatcher: the one entry point of every command request. It matches the
// name against the command table exactly; an accepted request runs on the command
// runtime, never on the caller's thread, and gets exactly one answer. Also the adapter
// to the hosts' invoke shape (name, arguments text, answer callback).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "commands/call.hpp"
#include "commands/command_request.hpp"
#include "commands/runtime.hpp"
#include "core/app_state.hpp"
#include "db/paths.hpp"

namespace velmora::commands {

class CommandDispatcher {
 public:
  // `state` is the registered shared state (none: every row that needs it is rejected);
  // `data_dir` the data folder the state's database lives in.
  CommandDispatcher(std::shared_ptr<Runtime> runtime, std::optional<AppState> state,
                    AppHandle app, std::filesystem::path data_dir = db::app_data_dir());

  // True when the name is a command: the request now belongs to it and will be answered
  // exactly once, later, from a runtime thread. False (and no answer) otherwise.
  bool dispatch(CommandRequest request) const;

 private:
  std::shared_ptr<const CommandEnv> env_;
};

// The invoke handler of the hosts: `reply` receives {"resolve":VALUE} or {"reject":VALUE}.
// A name the dispatcher declines is rejected here with "Command <name> not found".
using InvokeHandler = std::function<void(std::string name, std::string args_json,
                                         std::function<void(std::string answer_json)> reply)>;

[[nodiscard]] InvokeHandler make_invoke_handler(CommandDispatcher dispatcher);

}  // namespace velmora::commands
