// Session replies: every answer to a customer is first stored as an outbound message of
// the session (together with the state write that goes with it, in one savepoint, under
// the caller's lock), and sent on the customer's channel after the lock is released. A
// failed send is one line on stderr; the stored conversation keeps every reply.
//
// A message is handled once, also across a crash: the customer's message itself is
// stored, and its mail marked processed, in the savepoint of the first answer written for
// it, before anything is sent; and a reply stays marked as pending until its send has
// returned (or the code or delivery e-mail it waits for has), so that the next start sends
// what a crash cut off (take_unsent_replies, send_unsent_replies).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "db/db_handle.hpp"
#include "db/sqlite.hpp"
#include "records/app_settings.hpp"
#include "verification/sessions.hpp"

namespace velmora::verification {

// The customer's message being handled, not stored until the first answer for it is
// (store_session_reply); `mail_id` is the Message-ID of the mail it came in, marked
// processed in the same savepoint.
struct InboundRecord {
  std::string content;
  std::string mail_id;
  bool stored = false;
};

// What a stored reply waits for before it goes out.
enum class ReplyWait {
  none,           // nothing: it is sent right after it is stored
  code_mail,      // the code e-mail: sent, or reworded, once that has returned
  delivery_mail,  // the delivery e-mail: not e-mailed when that went out
};

// A stored reply that is still to be sent.
struct PendingReply {
  std::string message_id;  // its row; empty when nothing is left to do for it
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

// Under the caller's lock: writes `write` (when given), the customer's message of
// `inbound` (when not stored yet, with its mail's processed mark) and the reply, all or
// nothing. The reply is marked pending unless nothing will ever send it (a suppressed
// e-mail reply, a channel that is neither "email" nor "whatsapp"). Nothing is sent.
[[nodiscard]] Result<PendingReply> store_session_reply(db::Connection& conn, std::string_view channel,
                                                       std::string_view recipient, std::string_view session_id,
                                                       std::string_view reply, bool suppress_email,
                                                       const std::optional<StateWrite>& write = std::nullopt,
                                                       const Clock& clock = system_clock(),
                                                       InboundRecord* inbound = nullptr,
                                                       ReplyWait wait = ReplyWait::none);

// Under the caller's lock: the customer's message of `inbound` alone, when no answer
// stored it (a failed message: its mail is not marked, so that the poller tries again).
[[nodiscard]] Status store_unanswered_message(db::Connection& conn, std::string_view session_id,
                                              InboundRecord& inbound, const Clock& clock = system_clock());

// Under the caller's lock: a pending reply's text replaced (the code e-mail failed).
[[nodiscard]] Status reword_pending_reply(db::Connection& conn, PendingReply& reply, std::string text);

// Without the lock: sends a stored reply ("whatsapp" through the relay, "email" unless
// suppressed; any other channel keeps it stored only), then clears its pending mark.
// Never fails.
void send_stored_reply(db::DbHandle& db, const records::AppSettings& settings, const PendingReply& reply);

// At start-up, before anything else can store a reply: the replies an earlier run stored
// and never saw sent, oldest first. A reply that waited for a code e-mail becomes the
// notice that the code may not have arrived, and that session's code is expired, so that
// the customer's next message brings a new one. Failures are one stderr line.
[[nodiscard]] std::vector<PendingReply> take_unsent_replies(db::DbHandle& db, const Clock& clock = system_clock());

// Sends each of them once (send_stored_reply), with the settings read now.
void send_unsent_replies(db::DbHandle& db, const std::vector<PendingReply>& replies);

}  // namespace velmora::verification
