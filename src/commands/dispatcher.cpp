#include "commands/dispatcher.hpp"

#include <fmt/format.h>
#include <malloc.h>

#include <exception>
#include <utility>
#include <vector>

#include "commands/command_table.hpp"
#include "commands/error_texts.hpp"

namespace velmora::commands {

namespace {

std::string state_missing(std::string_view command) {
  return fmt::format(
      "state not registered for field `state` on command `{}`: register AppState at start-up",
      command);
}

// A command's parameters in row order; the first failure is the answer.
Result<std::vector<std::pair<std::string_view, ArgValue>>> decode_params(
    const CommandRow& row, const Arguments& args) {
  std::vector<std::pair<std::string_view, ArgValue>> values;
  values.reserve(row.params.size());
  for (const Param& param : row.params) {
    auto value = decode_param(row.name, param, args);
    if (!value) return std::unexpected(std::move(value.error()));
    values.emplace_back(param.key, std::move(*value));
  }
  return values;
}

template <class F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("Beklenmeyen hata");
  }
}

// Every failure of a command is answered here: the page gets its text (error_texts: the
// Turkish sentence of a failure from below), the technical detail goes to stderr.
void reject(const CommandReply& reply, std::string_view command, const Error& error) {
  reply.reject(answer_text(command, error));
}

// An answer this large (a big wedding's file index) leaves its peak in the arena of the
// worker that built it; it is given back to the system once the answer is on its way.
constexpr std::size_t kLargeAnswer = 4 * 1024 * 1024;

void resolve_and_release(const CommandReply& reply, Result<std::string>& result) {
  const bool large = result->size() >= kLargeAnswer;
  reply.resolve(*result);
  if (!large) return;
  std::string().swap(*result);
  ::malloc_trim(0);
}

}  // namespace

CommandDispatcher::CommandDispatcher(CommandEnv env)
    : env_(std::make_shared<const CommandEnv>(std::move(env))) {}

bool CommandDispatcher::dispatch(CommandRequest request) const {
  const CommandRow* row = find_command(request.name);
  if (row == nullptr) return false;
  start_command(env_, *row, std::move(request));
  return true;
}

void start_command(std::shared_ptr<const CommandEnv> env, const CommandRow& row,
                   CommandRequest request) {
  Runtime& runtime = *env->runtime;
  auto task = [env = std::move(env), row = &row, request = std::move(request)] {
    const CommandReply& reply = request.reply;
    if (row->takes_state() && !env->state) return reply.reject(state_missing(row->name));
    auto params = decode_params(*row, request.args);
    if (!params) return reject(reply, row->name, params.error());
    const Call call(row->name, *env, std::move(*params));
    if (row->mode() == Mode::sync) {
      auto result = guarded([&] { return row->body.sync(call); });
      return result ? resolve_and_release(reply, result) : reject(reply, row->name, result.error());
    }
    auto hand_off = guarded([&] { return row->body.async(call); });
    if (!hand_off) return reject(reply, row->name, hand_off.error());
    env->runtime->hand_off(
        row->body.prefix, std::move(hand_off->job),
        [reply, command = row->name, after = std::move(hand_off->after_success)](JobResult outcome) {
          if (!outcome) return reject(reply, command, outcome.error());
          if (after) after();
          reply.resolve(*outcome);
        });
  };
  runtime.workers().submit(std::move(task));
}

InvokeHandler command_dispatcher(CommandDispatcher dispatcher) {
  return [dispatcher = std::move(dispatcher)](
             std::string name, std::string args_json,
             std::function<void(std::string answer_json)> reply) {
    CommandReply answer(name, std::move(reply));
    CommandRequest request{name, parse_arguments(args_json), answer};
    if (!dispatcher.dispatch(std::move(request)))
      answer.reject(fmt::format("Command {} not found", name));
  };
}

}  // namespace velmora::commands
