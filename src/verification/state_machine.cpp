#include "verification/state_machine.hpp"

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

// The hand-over, its failure returned unanswered (an internal one as one Turkish
// sentence, its detail on stderr).
Outcome hand_over(const Conversation& c, const std::optional<std::string>& wedding_id) {
  auto handed = deliver_to_customer(c.state, c.session_id, c.channel, c.sender, wedding_id, false, c.clock);
  if (!handed) {
    if (handed.error().kind != texts::DeliveryFailure::internal) return fail(handed.error().message);
    return fail(customer_delivery_error_text(handed.error(), c.vocabulary()));
  }
  return std::move(*handed);
}

// A matched WhatsApp sender: served at once unless the conversation objects.
Outcome shortcut_step(const Conversation& c, const std::string& wedding_id) {
  if (auto objection = confirm_session_wedding(c.state, c.session_id, wedding_id, c.settings, c.clock))
    return answer(c, std::move(*objection), "WEDDING_SEARCH", std::nullopt,
                  StateWrite{SessionState::wedding_search, std::nullopt});
  {
    auto guard = c.state.db->lock();
    if (auto set = set_session_state(guard.conn(), c.session_id, SessionState::verified, wedding_id, c.clock); !set)
      return std::unexpected(set.error());
  }
  return hand_over(c, wedding_id);
}

Outcome search_step(const Conversation& c, std::string_view message) {
  auto outcome = search_session_wedding(*c.state.db, c.settings, c.session_id, message, c.clock);
  if (!outcome) return std::unexpected(outcome.error());
  if (outcome->kind != SessionSearchOutcome::Kind::accepted)
    return answer(c, search_reply(c.vocabulary(), *outcome), "WEDDING_SEARCH", std::nullopt,
                  StateWrite{SessionState::wedding_search, std::nullopt});
  const records::Wedding& found = *outcome->wedding;
  records::Wedding adopted = found;
  {
    auto guard = c.state.db->lock();
    if (auto set = set_session_state(guard.conn(), c.session_id, SessionState::wedding_confirmed, found.id, c.clock);
        !set)
      return std::unexpected(set.error());
    // Only the e-mail half here: the record's date, venue and names are its access rule
    // for an address. A number is adopted once the session is verified.
    (void)wedding::adopt_placeholder_contacts(guard.conn(), found.id, c.sender, std::nullopt, c.clock);
    if (auto reread = wedding::fetch_wedding(guard.conn(), found.id)) adopted = std::move(*reread);
  }
  const ContactCheck check = check_contact(found, c.channel, c.sender);
  if (c.channel == "whatsapp" && check.matched) return shortcut_step(c, found.id);
  return code_step(c, adopted, found.id, "WEDDING_CONFIRMED");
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
  if (auto objection = confirm_session_wedding(c.state, c.session_id, wedding_id, c.settings, c.clock))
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
  if (auto issued = issue_otp(*c.state.db, c.session_id, *code, c.clock); !issued)
    return std::unexpected(issued.error());
  const std::string stored_sender = normalize_sender(c.channel, c.sender);
  const bool sent = mail::try_send_otp_email(c.settings, record.email_primary, *code, *link,
                                             texts::CodeRequester{c.channel, stored_sender});
  const bool matched = check_contact(record, c.channel, c.sender).matched;
  std::string reply = std::string(prefix) + texts::otp_sent_reply(c.vocabulary(), record, c.channel, matched,
                                                                  record.email_primary, *link, sent);
  return answer(c, std::move(reply), "OTP_PENDING", result_wedding, std::nullopt, c.channel == "email" && sent);
}

Outcome run_session_state_machine(const AppState& state, std::string_view session_id, std::string_view channel,
                                  std::string_view sender, std::string_view message,
                                  const records::AppSettings& settings, const Clock& clock) {
  const Conversation c{state, std::string(session_id), std::string(channel), std::string(sender), settings, clock};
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
