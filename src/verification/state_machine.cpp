#include "verification/state_machine.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "db/db_handle.hpp"
#include "mail/compositions.hpp"
#include "texts/conversation_texts.hpp"
#include "texts/reply_texts.hpp"
#include "verification/contact.hpp"
#include "verification/handover.hpp"
#include "verification/otp.hpp"
#include "verification/search.hpp"
#include "verification/sessions.hpp"
#include "verification/web_verification.hpp"
#include "wedding/contacts.hpp"
#include "wedding/repository.hpp"

namespace velmora::verification {

namespace {

using records::InboundMessageResult;
using Outcome = Result<InboundMessageResult>;

Result<records::Wedding> read_wedding(const Conversation& c, std::string_view id) {
  auto guard = c.state.db->lock();
  return wedding::fetch_wedding(guard.conn(), id);
}

// A hand-over's failure returned unanswered (an internal one as one Turkish sentence,
// its detail on stderr).
Outcome unanswered(const Conversation& c, const HandOverError& error) {
  if (error.kind != texts::DeliveryFailure::internal) return fail(error.message);
  return fail(customer_delivery_error_text(error, c.vocabulary()));
}

Outcome hand_over(const Conversation& c, const std::optional<std::string>& wedding_id) {
  auto handed =
      deliver_to_customer(c.state, c.session_id, c.channel, c.sender, wedding_id, false, c.clock, c.inbound.get());
  if (!handed) return unanswered(c, handed.error());
  return std::move(*handed);
}

// A matched WhatsApp sender: served at once unless the conversation objects. While the
// studio's connection is down the sender is told so, and the session waits confirmed for
// the next message to serve it.
Outcome shortcut_step(const Conversation& c, const std::string& wedding_id) {
  if (auto objection =
          confirm_session_wedding(c.state, c.session_id, wedding_id, c.settings, c.clock, c.unstored_message()))
    return answer(c, std::move(*objection), "WEDDING_SEARCH", std::nullopt,
                  StateWrite{SessionState::wedding_search, std::nullopt});
  {
    auto guard = c.state.db->lock();
    if (auto set = set_session_state(guard.conn(), c.session_id, SessionState::verified, wedding_id, c.clock); !set)
      return std::unexpected(set.error());
  }
  auto handed =
      deliver_to_customer(c.state, c.session_id, c.channel, c.sender, wedding_id, false, c.clock, c.inbound.get());
  if (handed) return std::move(*handed);
  if (handed.error().kind == texts::DeliveryFailure::public_link)
    return answer(c, std::string(texts::kFilesAwaitConnection), "WEDDING_CONFIRMED", wedding_id,
                  StateWrite{SessionState::wedding_confirmed, wedding_id});
  return unanswered(c, handed.error());
}

Outcome search_step(const Conversation& c, std::string_view message) {
  auto outcome = search_session_wedding(*c.state.db, c.settings, c.session_id, message, c.clock);
  if (!outcome) return std::unexpected(outcome.error());
  if (outcome->kind != SessionSearchOutcome::Kind::accepted)
    return answer(c, search_reply(c.vocabulary(), *outcome), "WEDDING_SEARCH", std::nullopt,
                  StateWrite{SessionState::wedding_search, std::nullopt});
  const records::Wedding& found = *outcome->wedding;
  // Naming a record proves nothing (a wedding's guests know its date, venue and names),
  // so no message changes its contacts: a record without a real address cannot be
  // verified until the studio enters one. The session keeps the record for the studio.
  if (found.email_primary == wedding::PLACEHOLDER_EMAIL)
    return answer(c, texts::no_valid_email_text(c.vocabulary(), c.settings.photographer_name), "IDLE",
                  std::nullopt, StateWrite{SessionState::idle, found.id});
  {
    auto guard = c.state.db->lock();
    if (auto set = set_session_state(guard.conn(), c.session_id, SessionState::wedding_confirmed, found.id, c.clock);
        !set)
      return std::unexpected(set.error());
  }
  const ContactCheck check = check_contact(found, c.channel, c.sender);
  if (c.channel == "whatsapp" && check.matched) return shortcut_step(c, found.id);
  return code_step(c, found, found.id, "WEDDING_CONFIRMED");
}

Outcome contact_step(const Conversation& c, const records::Wedding& w, std::string_view message) {
  const ContactCheck check = check_contact(w, c.channel, c.sender);
  const bool placeholder_email = w.email_primary == wedding::PLACEHOLDER_EMAIL;
  if (check.missing && !(c.channel == "whatsapp" && !placeholder_email)) {
    std::string reply = placeholder_email ? texts::no_valid_email_text(c.vocabulary(), c.settings.photographer_name)
                                          : check.message;
    return answer(c, std::move(reply), "IDLE", std::nullopt, StateWrite{SessionState::idle, std::nullopt});
  }
  // A record lacking only the phone sends a WhatsApp sender to the code, as the search does.
  if (check.missing || check.send_code) return code_step(c, w, w.id, "WEDDING_CONFIRMED");
  if (check.matched) return shortcut_step(c, w.id);
  return search_step(c, message);
}

// True when the session's pending code is past its time.
bool code_expired(const Conversation& c) {
  auto guard = c.state.db->lock();
  auto expires = guard->query_row(
      "SELECT otp_expires FROM message_sessions WHERE id = ?1",
      [](const db::Statement& r) { return r.column_opt_text(0); }, c.session_id);
  if (!expires || !*expires) return false;
  const auto at = parse_rfc3339(**expires);
  return at && c.clock.now() > *at;
}

Outcome code_reminder(const Conversation& c, const records::Wedding& w) {
  // An expired code is issued anew (the attempts stay counted).
  if (code_expired(c)) return code_step(c, w, w.id, "OTP_PENDING");
  auto link = verification_page_link(c.state, c.settings, c.session_id, c.clock);
  std::string reply = link ? texts::verification_needed_text(c.channel, *link)
                           : texts::link_unavailable_reminder(link.error().message);
  return answer(c, std::move(reply), "OTP_PENDING", w.id);
}

Outcome handover_check(const Conversation& c, const std::optional<std::string>& wedding_id) {
  if (auto objection =
          confirm_session_wedding(c.state, c.session_id, wedding_id, c.settings, c.clock, c.unstored_message()))
    return answer(c, std::move(*objection), "VERIFIED", wedding_id);
  return hand_over(c, wedding_id);
}

}  // namespace

Outcome code_step(const Conversation& c, const records::Wedding& record,
                  const std::optional<std::string>& result_wedding, std::string_view staying,
                  std::string_view prefix) {
  auto link = verification_page_link(c.state, c.settings, c.session_id, c.clock);
  if (!link) return answer(c, link.error().message, staying, result_wedding);
  auto code = generate_otp_code();
  if (!code) return std::unexpected(code.error());
  auto hash = hash_otp_code(*code);
  if (!hash) return std::unexpected(hash.error());
  const bool matched = check_contact(record, c.channel, c.sender).matched;
  const auto reply_for = [&](bool sent) {
    return std::string(prefix) +
           texts::otp_sent_reply(c.vocabulary(), record, c.channel, matched, record.email_primary, *link, sent);
  };

  // The code, its reply (waiting for the code e-mail) and the customer's message in one
  // savepoint before anything is sent; a stranger's request past the hour's bound gets
  // the notice instead, and no code.
  bool bounded = false;
  Result<PendingReply> pending;
  {
    auto guard = c.state.db->lock();
    pending = db::in_savepoint(guard.conn(), [&](db::Connection& conn) -> Result<PendingReply> {
      if (!matched) {
        auto recent = stranger_codes_in_window(conn, record.id, c.clock);
        if (!recent) return std::unexpected(recent.error());
        if (*recent >= kStrangerCodesPerHour) {
          bounded = true;
          return store_session_reply(conn, c.channel, c.sender, c.session_id, texts::kCodeRecentlySent, false,
                                     std::nullopt, c.clock, c.inbound.get());
        }
        if (auto counted = record_stranger_code(conn, record.id, c.session_id, c.clock); !counted)
          return std::unexpected(counted.error());
      }
      if (auto stored = store_otp(conn, c.session_id, *hash, c.clock); !stored) return std::unexpected(stored.error());
      return store_session_reply(conn, c.channel, c.sender, c.session_id, reply_for(true), false, std::nullopt,
                                 c.clock, c.inbound.get(), ReplyWait::code_mail);
    });
  }
  if (!pending) return std::unexpected(pending.error());
  if (bounded) {
    send_stored_reply(*c.state.db, c.settings, *pending);
    return answered(c, std::string(texts::kCodeRecentlySent), staying, result_wedding);
  }

  const std::string stored_sender = normalize_sender(c.channel, c.sender);
  const bool sent = mail::try_send_otp_email(c.settings, record.email_primary, *code, *link,
                                             texts::CodeRequester{c.channel, stored_sender});
  if (sent) {
    pending->suppress_email = c.channel == "email";  // the code e-mail itself reached the customer
  } else {
    auto guard = c.state.db->lock();
    if (auto reworded = reword_pending_reply(guard.conn(), *pending, reply_for(false)); !reworded)
      fmt::print(stderr, "Kod cevabı güncellenemedi: {}\n", reworded.error().message);
  }
  send_stored_reply(*c.state.db, c.settings, *pending);
  return answered(c, pending->text, "OTP_PENDING", result_wedding);
}

Outcome run_session_state_machine(const AppState& state, std::string_view session_id, std::string_view channel,
                                  std::string_view sender, std::string_view message,
                                  const records::AppSettings& settings, const Clock& clock,
                                  std::shared_ptr<InboundRecord> inbound) {
  const Conversation c{state,    std::string(session_id), std::string(channel), std::string(sender),
                       settings, clock,                   std::move(inbound)};
  Result<SessionStatus> status;
  {
    auto guard = state.db->lock();
    status = get_session_state(guard.conn(), session_id);
  }
  if (!status) return std::unexpected(status.error());
  const std::optional<std::string>& stored = status->wedding_id;
  switch (status->state) {
    case SessionState::verified:
      return handover_check(c, stored);
    case SessionState::blocked:
      return answer(c, std::string(texts::kBlockedNotice), "BLOCKED", stored);
    case SessionState::wedding_confirmed:
    case SessionState::otp_pending:
      if (stored) {
        auto w = read_wedding(c, *stored);
        if (!w) return std::unexpected(w.error());
        return status->state == SessionState::otp_pending ? code_reminder(c, *w) : contact_step(c, *w, message);
      }
      return search_step(c, message);
    case SessionState::wedding_search:
      if (stored) {
        auto guard = state.db->lock();
        if (auto set = set_session_state(guard.conn(), session_id, SessionState::wedding_search, std::nullopt, clock);
            !set)
          return std::unexpected(set.error());
      }
      return search_step(c, message);
    default:
      return search_step(c, message);
  }
}

}  // namespace velmora::verification
