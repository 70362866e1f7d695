#include "commands/assistant_commands.hpp"

#include "ai/report_opener.hpp"
#include "ai/store.hpp"
#include "ai/turn.hpp"
#include "commands/dashboard.hpp"
#include "commands/json_out.hpp"
#include "db/settings.hpp"
#include "platform/known_folders.hpp"
#include "reports/studio_report.hpp"
#include "update/trust.hpp"

namespace velmora::commands {

namespace {

Result<std::string> done(const Status& status) {
  if (!status) return std::unexpected(status.error());
  return std::string(json_null);
}

// Where the assistant's requests go: the call's own choice (tests in process), else, in the
// test-hooks program only, the fake provider named by VELMORA_TEST_AI_BASE (trusted through
// the test CA, as mail is); else the providers' public hosts.
ai::AiClientOptions assistant_client(const Call& call) {
  ai::AiClientOptions options = call.ai_client();
  if (options.base || !update::update_test_hooks_built()) return options;
  if (auto base = platform::system_env("VELMORA_TEST_AI_BASE"); base && !base->empty()) {
    options.base = [base = *base](std::string_view) { return base; };
    if (auto ca = platform::system_env("VELMORA_TEST_CA_FILE")) options.ca_file = *ca;
  }
  return options;
}

}  // namespace

ai::AssistantServices assistant_services(const Clock& clock) {
  return {.dashboard = [&clock](const AppState& state) { return compute_dashboard_stats(state, clock); },
          .report_pdf = [&clock](const AppState& state,
                                 std::uint32_t months) { return reports::build_studio_report_pdf(state, months, clock); },
          .report_excel = [&clock](const AppState& state, std::uint32_t months) {
            return reports::build_studio_report_excel(state, months, clock);
          }};
}

Result<HandOff> studio_assistant_chat(const Call& call) {
  ai::TurnContext context{assistant_services(call.clock()), assistant_client(call), &call.clock()};
  return HandOff{[state = call.state(), message = call.text("message"), thread = call.optional_text("threadId"),
                  context = std::move(context)]() -> JobResult {
                   auto reply = ai::studio_assistant_chat(state, message, thread, context);
                   if (!reply) return std::unexpected(reply.error());
                   return json_text(*reply);
                 },
                 {}};
}

Result<std::string> get_studio_assistant_history(const Call& call) {
  auto history = ai::load_thread_history(call.state(), call.text("threadId"), 100);
  if (!history) return std::unexpected(history.error());
  std::vector<records::AssistantMessage> messages;
  for (auto& [role, content] : *history) messages.push_back({std::move(role), std::move(content)});
  return records::to_json(messages);
}

Result<std::string> list_assistant_threads_cmd(const Call& call) {
  return written(ai::list_assistant_threads(call.state(), 100));
}

Result<std::string> create_assistant_thread_cmd(const Call& call) {
  const auto& title = call.optional_text("title");
  return written(ai::create_assistant_thread(call.state(), title.value_or(std::string(ai::kDefaultThreadTitle)),
                                             call.clock()));
}

Result<std::string> delete_assistant_thread_cmd(const Call& call) {
  return done(ai::delete_assistant_thread(call.state(), call.text("threadId")));
}

Result<std::string> clear_all_assistant_threads_cmd(const Call& call) {
  return done(ai::clear_all_assistant_threads(call.state()));
}

Result<std::string> activate_assistant_thread_cmd(const Call& call) {
  return done(ai::activate_assistant_thread(call.state(), call.text("threadId")));
}

Result<std::string> get_active_assistant_thread_id_cmd(const Call& call) {
  auto id = ai::get_active_assistant_thread_id(call.state());
  if (!id) return std::unexpected(id.error());
  return json_optional_text(*id);
}

Result<std::string> open_assistant_report_cmd(const Call& call) {
  return written(ai::open_report_file(call.text("path"), call.known_folders(), call.data_dir(), call.opener()));
}

Result<std::string> test_ai(const Call& call) {
  records::AppSettings settings;
  {
    auto db = call.lock_db();
    settings = db::load_settings(*db);
  }
  auto answer = ai::test_ai_connection(settings, assistant_client(call));
  if (!answer) return std::unexpected(answer.error());
  return json_text(*answer);
}

}  // namespace velmora::commands
