// Reading the owner's question: whether period reports are wanted, in which formats and
// for how many months, whether it asks about recent activity; and three wording pieces of
// the turn (an activity line's label, the photographer's display name, the answer of a
// turn that produced reports). Keyword tests lower-case with the default Unicode mapping
// and look for plain substrings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/store.hpp"
#include "core/app_state.hpp"

namespace velmora::ai {

enum class ReportFormat { pdf, excel };
using ReportFormats = std::vector<ReportFormat>;  // PDF first when both

[[nodiscard]] ReportFormats detect_report_formats(std::string_view question, const std::vector<HistoryEntry>& history);
[[nodiscard]] std::optional<unsigned> detect_period_months(std::string_view text);
// The question's period, else the newest history entry that names one, else `fallback`.
[[nodiscard]] unsigned period_months(std::string_view question, const std::vector<HistoryEntry>& history,
                                     unsigned fallback);
[[nodiscard]] bool is_activity_question(std::string_view question);
[[nodiscard]] std::string activity_event_display_label(std::string_view line);
[[nodiscard]] std::string photographer_display_name(const AppState& state);
[[nodiscard]] std::optional<std::string> report_ready_text(std::string_view name, std::string_view tool_text,
                                                           const ReportFormats& requested);

[[nodiscard]] bool has_format(const ReportFormats& formats, ReportFormat format);

}  // namespace velmora::ai
