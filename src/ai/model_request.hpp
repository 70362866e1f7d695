// The one request to the chat-completion service when a turn has no local answer: the
// system prompt in the studio's wording, a short window of the thread, the question with
// the tool data; then the reply filtered so that it never promises to prepare or send
// anything later, and the tool data's report markers appended when missing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ai/client.hpp"
#include "ai/store.hpp"
#include "core/result.hpp"
#include "records/app_settings.hpp"

namespace velmora::ai {

[[nodiscard]] bool keep_reply_line(std::string_view line);

// The request's messages (system prompt, history window, user message).
[[nodiscard]] nlohmann::json assistant_request_messages(const records::AppSettings& settings,
                                                        std::string_view question,
                                                        const std::vector<HistoryEntry>& history,
                                                        std::string_view tool_data, std::string_view name);
[[nodiscard]] std::string assistant_model(const records::AppSettings& settings);

[[nodiscard]] Result<std::string> ask_assistant_model(const records::AppSettings& settings, std::string_view question,
                                                      const std::vector<HistoryEntry>& history,
                                                      std::string_view tool_data, std::string_view name,
                                                      const AiClientOptions& options = {});

}  // namespace velmora::ai
