// The studio assistant's commands: the turn, the seven thread commands, the two report
// openers and the AI connection test.
#pragma once

#include "ai/tools.hpp"
#include "commands/call.hpp"
#include "core/result.hpp"

namespace velmora::commands {

// The tools' services as the program has them (dashboard figures, period reports).
[[nodiscard]] ai::AssistantServices assistant_services(const Clock& clock);

[[nodiscard]] Result<HandOff> studio_assistant_chat(const Call& call);
[[nodiscard]] Result<std::string> get_studio_assistant_history(const Call& call);
[[nodiscard]] Result<std::string> list_assistant_threads_cmd(const Call& call);
[[nodiscard]] Result<std::string> create_assistant_thread_cmd(const Call& call);
[[nodiscard]] Result<std::string> delete_assistant_thread_cmd(const Call& call);
[[nodiscard]] Result<std::string> clear_all_assistant_threads_cmd(const Call& call);
[[nodiscard]] Result<std::string> activate_assistant_thread_cmd(const Call& call);
[[nodiscard]] Result<std::string> get_active_assistant_thread_id_cmd(const Call& call);
[[nodiscard]] Result<std::string> open_assistant_report_cmd(const Call& call);
[[nodiscard]] Result<std::string> test_ai(const Call& call);

}  // namespace velmora::commands
