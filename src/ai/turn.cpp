#include "ai/turn.hpp"

#include <fmt/format.h>

#include "ai/local_answers.hpp"
#include "ai/model_request.hpp"
#include "db/db_handle.hpp"
#include "db/settings.hpp"
#include "records/json.hpp"
#include "text/unicode.hpp"

namespace velmora::ai {

namespace {

std::string json_object(std::string_view key, std::string_view value) {
  std::string out = "{";
  records::append_json_string(out, key);
  out += ':';
  records::append_json_string(out, value);
  return out + "}";
}

std::string months_object(unsigned months) { return fmt::format(R"({{"months":{}}})", months); }

}  // namespace

std::vector<ToolRequest> choose_assistant_tools(std::string_view question, std::string_view lower,
                                                const std::vector<HistoryEntry>& history,
                                                const ReportFormats& formats) {
  std::vector<ToolRequest> calls{{"get_dashboard_stats", "{}"}};
  if (!formats.empty()) {
    const unsigned months = period_months(question, history, 4);
    calls.push_back({"get_recent_activity", "{}"});
    if (has_format(formats, ReportFormat::pdf)) calls.push_back({"generate_studio_report_pdf", months_object(months)});
    if (has_format(formats, ReportFormat::excel))
      calls.push_back({"generate_studio_report_excel", months_object(months)});
    return calls;
  }
  const auto has = [&](std::string_view word) { return text::contains(lower, word); };
  if (has("hazır") || (has("teslim") && has("düğün"))) calls.push_back({"list_weddings_by_status", json_object("status", "ready")});
  const bool about_weddings = has("düğün") || has("mekan") || has("ara");
  if (about_weddings && lower.size() > 4) {
    std::string query(question);
    for (char& c : query)
      if (c == '"') c = '\'';
    calls.push_back({"search_weddings", json_object("query", query)});
  }
  if (about_weddings) calls.push_back({"list_weddings_by_status", json_object("status", "all")});
  if (has("teslimat") || has("teslim")) calls.push_back({"list_recent_deliveries", "{}"});
  if (is_activity_question(question) || has("aktivite") || has("son")) calls.push_back({"get_recent_activity", "{}"});
  return calls;
}

std::string run_assistant_tools(const AppState& state, const std::vector<ToolRequest>& calls,
                                const AssistantServices& services) {
  std::string data;
  for (const ToolRequest& call : calls) {
    auto output = execute_assistant_tool(state, {call.name, call.arguments}, services);
    if (!output) continue;
    if (!data.empty()) data += "\n\n";
    data += fmt::format("[{}]\n{}", call.name, *output);
  }
  return data;
}

std::string finish_assistant_turn(const AppState& state, std::string_view thread_id, std::string_view question,
                                  std::string answer, const Clock& clock) {
  (void)auto_title_thread(state, thread_id, question, clock);
  (void)append_assistant_message(state, thread_id, "user", question, clock);
  (void)append_assistant_message(state, thread_id, "assistant", answer, clock);
  (void)activate_assistant_thread(state, thread_id);
  (void)remember_assistant_exchange(state, question, answer, clock);
  return answer;
}

Result<std::string> studio_assistant_chat(const AppState& state, std::string_view message,
                                          const std::optional<std::string>& thread_id, const TurnContext& context) {
  records::AppSettings settings;
  {
    auto db = state.db->lock();
    settings = db::load_settings(*db);
  }
  if (!is_ai_configured(settings)) return fail(std::string(kNotConfigured));
  const std::string question(text::trim(message));
  if (question.empty()) return fail("Mesaj boş olamaz");

  std::string thread;
  if (thread_id && !text::is_blank(*thread_id)) {
    thread = std::string(text::trim(*thread_id));
  } else {
    auto active = get_or_create_active_thread(state, *context.clock);
    if (!active) return std::unexpected(active.error());
    thread = std::move(*active);
  }
  auto history = load_thread_history(state, thread, 100);
  if (!history) return std::unexpected(history.error());

  const ReportFormats formats = detect_report_formats(question, *history);
  const std::string lower = text::to_lower(question);
  std::string data =
      run_assistant_tools(state, choose_assistant_tools(question, lower, *history, formats), context.services);
  if (formats.empty() && data.empty())
    data = run_assistant_tools(state,
                               {{"get_dashboard_stats", "{}"},
                                {"list_weddings_by_status", json_object("status", "ready")},
                                {"list_weddings_by_status", json_object("status", "all")},
                                {"list_recent_deliveries", "{}"}},
                               context.services);
  if (!formats.empty()) {
    const unsigned months = period_months(question, *history, 4);
    for (const auto& [format, marker, tool] :
         {std::tuple{ReportFormat::pdf, "[[PDF:", "generate_studio_report_pdf"},
          std::tuple{ReportFormat::excel, "[[EXCEL:", "generate_studio_report_excel"}}) {
      if (!has_format(formats, format) || text::contains(data, marker)) continue;
      if (auto again = execute_assistant_tool(state, {tool, months_object(months)}, context.services))
        data += fmt::format("\n\n[{}]\n{}", tool, *again);
    }
  }
  const std::string name = photographer_display_name(state);
  if (!formats.empty())
    if (auto ready = report_ready_text(name, data, formats))
      return finish_assistant_turn(state, thread, question, std::move(*ready), *context.clock);
  if (is_activity_question(question) || text::contains(data, "get_recent_activity"))
    if (auto answer = build_activity_answer(name, data, question, *history))
      return finish_assistant_turn(state, thread, question, std::move(*answer), *context.clock);
  auto answer = ask_assistant_model(settings, question, *history, data, name, context.client);
  if (!answer) return std::unexpected(answer.error());
  return finish_assistant_turn(state, thread, question, std::move(*answer), *context.clock);
}

}  // namespace velmora::ai
