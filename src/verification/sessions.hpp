// The message-session store: one `message_sessions` row per channel and normalised
// sender, holding the conversation's state and wedding, and the `messages` log of both
// directions. Every function takes the caller's locked connection and never locks, opens
// a connection or starts a transaction; times come from the Clock given.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace velmora::verification {

// The state of a session, in its fixed order. CONTACT_VERIFY is recognised where states
// are read and never written.
enum class SessionState {
  idle,
  wedding_search,
  wedding_confirmed,
  contact_verify,
  otp_pending,
  verified,
  delivered,
  blocked,
};

// "IDLE", "WEDDING_SEARCH", ... as stored.
[[nodiscard]] std::string_view state_text(SessionState state);
// The state a stored text names, compared exactly; any other text reads as IDLE.
[[nodiscard]] SessionState parse_session_state(std::string_view text);

// The sender as `sender_id` holds it: "whatsapp" through normalize_phone, "email"
// trimmed and lower-cased (full Unicode mapping), any other channel trimmed.
[[nodiscard]] std::string normalize_sender(std::string_view channel, std::string_view sender);

// The session to use for a message of `sender` on `channel`: while a BLOCKED session of
// the sender has its block ahead, that session (nothing opens); else the newest session
// not DELIVERED, BLOCKED or VERIFIED; else a new IDLE one.
[[nodiscard]] Result<std::string> find_or_create_session(db::Connection& conn, std::string_view channel,
                                                         std::string_view sender,
                                                         const Clock& clock = system_clock());

struct SessionStatus {
  SessionState state = SessionState::idle;
  std::optional<std::string> wedding_id;
};

// A session that does not exist fails with the database layer's "Query returned no rows".
[[nodiscard]] Result<SessionStatus> get_session_state(db::Connection& conn, std::string_view session_id);

// Writes the state and, when given, the wedding (an absent one keeps the stored wedding).
// An unknown id changes nothing.
[[nodiscard]] Status set_session_state(db::Connection& conn, std::string_view session_id, SessionState state,
                                       const std::optional<std::string>& wedding_id,
                                       const Clock& clock = system_clock());

// Logs one message ("inbound" or "outbound"); the session's `updated_at` stays.
[[nodiscard]] Status insert_session_message(db::Connection& conn, std::string_view session_id,
                                            std::string_view direction, std::string_view content,
                                            const Clock& clock = system_clock());

}  // namespace velmora::verification
