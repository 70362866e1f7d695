// Finding the wedding a conversation is about: the customer's texts of the session
// (recent_inbound_texts), the search over them with its acceptance rules
// (search_session_wedding), and the check before serving that the conversation still
// names the wedding (confirm_session_wedding).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "core/clock.hpp"
#include "core/result.hpp"
#include "db/db_handle.hpp"
#include "records/app_settings.hpp"
#include "records/weddings.hpp"
#include "texts/reply_texts.hpp"
#include "texts/vocabulary.hpp"

namespace velmora::verification {

inline constexpr double kPlaceholderMinimumScore = 60.0;

// The session's first ten customer messages (equal times in the order stored), then the
// current text, repeats left out, joined by one blank. Under the caller's lock; never
// fails (a failed read gives the current text alone).
[[nodiscard]] std::string recent_inbound_texts(db::Connection& conn, std::string_view session_id,
                                               std::string_view current);

struct SessionSearchOutcome {
  enum class Kind { no_records, not_found, clarify, accepted } kind = Kind::not_found;
  texts::MissingFields flags;  // clarify: what to ask for
  bool same_venue = false;     // clarify: some neighbouring candidates share a venue
  bool same_date = false;      // clarify: several close candidates are on the date the text names
  std::optional<records::Wedding> wedding;  // accepted
  double score = 0;
};

// Locks the database for each of its steps. Fails only on a database failure.
[[nodiscard]] Result<SessionSearchOutcome> search_session_wedding(db::DbHandle& db,
                                                                  const records::AppSettings& settings,
                                                                  std::string_view session_id,
                                                                  std::string_view message,
                                                                  const Clock& clock = system_clock());

// The reply to an outcome other than accepted.
[[nodiscard]] std::string search_reply(const texts::WorkspaceVocabulary& vocabulary,
                                       const SessionSearchOutcome& outcome);

// Nothing when the session may be served for `wedding_id`, else the reply that asks for
// what is missing. `current` is the message being handled when it is not stored yet.
// Takes the lock itself; never fails.
[[nodiscard]] std::optional<std::string> confirm_session_wedding(const AppState& state, std::string_view session_id,
                                                                 const std::optional<std::string>& wedding_id,
                                                                 const records::AppSettings& settings,
                                                                 const Clock& clock = system_clock(),
                                                                 std::string_view current = {});

}  // namespace velmora::verification
