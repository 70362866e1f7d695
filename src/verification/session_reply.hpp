// Session replies: every answer to a customer is first stored as an outbound message of
// the session (together with the state write that goes with it, in one savepoint, under
// the caller's lock), and sent on the customer's channel after the lock is released. A
// failed send is one line on stderr; the stored conversation keeps every reply.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "records/app_settings.hpp"
#include "verification/sessions.hpp"

namespace velmora::verification {

// A stored reply that is still to be sent.
struct PendingReply {
  std::string channel;
  std::string recipient;
  std::string text;
  bool suppress_email = false;
};

// A state to write before the reply: the state and, when given, the wedding.
struct StateWrite {
  SessionState state;
  std::optional<std::string> wedding_id;
};

// Under the caller's lock: writes `write` (when given) and stores the reply, both or
// neither. Nothing is sent.
[[nodiscard]] Result<PendingReply> store_session_reply(db::Connection& conn, std::string_view channel,
                                                       std::string_view recipient, std::string_view session_id,
                                                       std::string_view reply, bool suppress_email,
                                                       const std::optional<StateWrite>& write = std::nullopt,
                                                       const Clock& clock = system_clock());

// Without the lock: sends a stored reply ("whatsapp" through the relay, "email" unless
// suppressed; any other channel keeps it stored only). Never fails.
void send_stored_reply(const records::AppSettings& settings, const PendingReply& reply);

}  // namespace velmora::verification
