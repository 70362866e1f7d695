// The assistant's store: threads, their messages and the memory of past exchanges in the
// tables assistant_threads, assistant_messages and assistant_memory, the active thread in
// the settings key assistant_active_thread_id, and the titles threads take from their
// text. The tables are the schema's (db/schema.cpp, made at start-up); their rows are
// this store's alone. Every operation locks the database itself (one lock section per
// step) after bringing the threads up to date, so callers must not hold the lock.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_state.hpp"
#include "core/clock.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "records/command_results.hpp"

namespace velmora::ai {

inline constexpr std::string_view kDefaultThreadTitle = "Yeni sohbet";
inline constexpr std::string_view kThreadNotFound = "Sohbet bulunamadı";

using HistoryEntry = std::pair<std::string, std::string>;  // role, content

// On the held connection. Messages of earlier versions, which have no thread, move into
// one new thread (in one savepoint), and threads still under a default title take the
// title of their text.
[[nodiscard]] Status migrate_assistant_threads(db::Connection& conn, const Clock& clock = system_clock());
[[nodiscard]] Result<bool> assistant_thread_exists(db::Connection& conn, std::string_view id);
[[nodiscard]] Result<std::optional<std::string>> read_active_thread_id(db::Connection& conn);

// Each locks the database itself.
[[nodiscard]] Result<std::vector<records::AssistantThread>> list_assistant_threads(const AppState& state,
                                                                                  std::size_t limit);
[[nodiscard]] Result<records::AssistantThread> create_assistant_thread(const AppState& state,
                                                                       std::string_view title,
                                                                       const Clock& clock = system_clock());
[[nodiscard]] Status delete_assistant_thread(const AppState& state, std::string_view id);
[[nodiscard]] Status clear_all_assistant_threads(const AppState& state);
[[nodiscard]] Result<std::vector<HistoryEntry>> load_thread_history(const AppState& state, std::string_view id,
                                                                    std::size_t limit);
[[nodiscard]] Status append_assistant_message(const AppState& state, std::string_view id, std::string_view role,
                                              std::string_view content, const Clock& clock = system_clock());
[[nodiscard]] Status auto_title_thread(const AppState& state, std::string_view id, std::string_view user_text,
                                       const Clock& clock = system_clock());
[[nodiscard]] Result<std::optional<std::string>> get_active_assistant_thread_id(const AppState& state);
[[nodiscard]] Status activate_assistant_thread(const AppState& state, std::string_view id);
[[nodiscard]] Result<std::string> get_or_create_active_thread(const AppState& state,
                                                              const Clock& clock = system_clock());
[[nodiscard]] Status remember_assistant_exchange(const AppState& state, std::string_view question,
                                                 std::string_view answer, const Clock& clock = system_clock());

// Texts.
[[nodiscard]] std::string thread_title_from_text(std::string_view text);
[[nodiscard]] std::string message_title(std::string_view text);
[[nodiscard]] std::string extract_memory_keywords(std::string_view text);
[[nodiscard]] std::string couple_label_or_dash(const std::optional<std::string>& bride,
                                               const std::optional<std::string>& groom);

}  // namespace velmora::ai
