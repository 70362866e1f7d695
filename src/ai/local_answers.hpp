// Answers the program writes itself from a turn's tool data, without the model: the
// activity summary and the local answer (after a rate limit, or when the reply filter
// left nothing), and the small readers of the tool data they use.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/store.hpp"

namespace velmora::ai {

[[nodiscard]] std::optional<std::string> extract_tool_section(std::string_view tool_data, std::string_view name);
[[nodiscard]] std::optional<std::string> stat_value_after_label(std::string_view text, std::string_view label);
[[nodiscard]] std::optional<std::string> find_report_marker(std::string_view text, std::string_view kind);
[[nodiscard]] std::vector<std::string> collect_activity_labels(std::string_view body);

[[nodiscard]] std::optional<std::string> build_activity_answer(std::string_view name, std::string_view tool_data,
                                                               std::string_view question,
                                                               const std::vector<HistoryEntry>& history);
// `provider` names the provider in the sentence; `filtered` when the reply filter emptied
// the model's reply.
[[nodiscard]] std::string build_local_answer(std::string_view name, std::string_view tool_data,
                                             std::string_view provider = "groq", bool filtered = false);

}  // namespace velmora::ai
