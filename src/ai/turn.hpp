// One turn of the assistant: the question's tools chosen from its keywords and run
// locally, then a report answer, an activity answer or one model request, and the
// exchange stored in its thread. Runs on the blocking pool; the database lock is held
// only in single store operations and tool queries, never during the model request.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/analysis.hpp"
#include "ai/client.hpp"
#include "ai/store.hpp"
#include "ai/tools.hpp"
#include "core/app_state.hpp"
#include "core/clock.hpp"
#include "core/result.hpp"

namespace velmora::ai {

inline constexpr std::string_view kNotConfigured =
    "AI yapılandırılmamış. Ayarlar → Entegrasyonlar bölümünden Groq veya Gemini API anahtarı girin.";

struct ToolRequest {
  std::string name;
  std::string arguments;  // a JSON object

  bool operator==(const ToolRequest&) const = default;
};

struct TurnContext {
  AssistantServices services;
  AiClientOptions client;
  const Clock* clock = &system_clock();
};

[[nodiscard]] std::vector<ToolRequest> choose_assistant_tools(std::string_view question, std::string_view lower,
                                                              const std::vector<HistoryEntry>& history,
                                                              const ReportFormats& formats);
[[nodiscard]] std::string run_assistant_tools(const AppState& state, const std::vector<ToolRequest>& calls,
                                              const AssistantServices& services);
std::string finish_assistant_turn(const AppState& state, std::string_view thread_id, std::string_view question,
                                  std::string answer, const Clock& clock = system_clock());

[[nodiscard]] Result<std::string> studio_assistant_chat(const AppState& state, std::string_view message,
                                                        const std::optional<std::string>& thread_id,
                                                        const TurnContext& context);

}  // namespace velmora::ai
