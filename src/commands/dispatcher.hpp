// The command dispatcher: the one entry point of every command request. It matches the
// name against the command table exactly; an accepted request runs on the command
// runtime, never on the caller's thread, and gets exactly one answer. Every failure is
// answered through one step (error_texts: the Turkish sentence to the page, the text from
// below to stderr). Also the adapter to the hosts' invoke shape (name, arguments text,
// answer callback).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "commands/call.hpp"
#include "commands/command_request.hpp"
#include "commands/runtime.hpp"
#include "core/app_state.hpp"

namespace velmora::commands {

class CommandDispatcher {
 public:
  // Without `env.state` every row that needs the shared state is rejected.
  explicit CommandDispatcher(CommandEnv env);

  // True when the name is a command: the request now belongs to it and will be answered
  // exactly once, later, from a runtime thread. False (and no answer) otherwise.
  bool dispatch(CommandRequest request) const;

 private:
  std::shared_ptr<const CommandEnv> env_;
};

struct CommandRow;

// Runs one row for the request on the env's runtime: parameters, body, hand-off, answer.
// `row` must outlive the work (the table's rows live as long as the program).
void start_command(std::shared_ptr<const CommandEnv> env, const CommandRow& row,
                   CommandRequest request);

// The invoke handler of the hosts (the shape of platform::Invoke): `reply` receives {"resolve":VALUE} or {"reject":VALUE}.
// A name the dispatcher declines is rejected here with "Command <name> not found".
using InvokeHandler = std::function<void(std::string name, std::string args_json,
                                         std::function<void(std::string answer_json)> reply)>;

[[nodiscard]] InvokeHandler command_dispatcher(CommandDispatcher dispatcher);

}  // namespace velmora::commands
