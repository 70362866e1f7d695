/*
 * Takes one customer message from raw text to an answer. process_inbound_message repairs the text,
 * holds the sender's lock until it returns, and finds or opens the session. The message then goes
 * to settle_code when it carries a code the session waits for, otherwise to the session state
 * machine. A right code leads through serve_verified to the hand-over. The shared InboundRecord
 * tells at the end whether an answer stored the message; if not, it is stored on its own.
 */
#include "verification/inbound.hpp"

#include "core/utf8.hpp"
#include "db/db_handle.hpp"
#include "db/settings.hpp"
#include "mail/inbound.hpp"
#include "text/unicode.hpp"
#include "texts/conversation_texts.hpp"
#include "texts/reply_texts.hpp"
#include "verification/conversation.hpp"
#include "verification/guards.hpp"
#include "verification/handover.hpp"
#include "verification/otp.hpp"
#include "verification/search.hpp"
#include "verification/sessions.hpp"
#include "verification/state_machine.hpp"
#include "verification/web_verification.hpp"
#include "wedding/contacts.hpp"
#include "wedding/repository.hpp"

namespace velmora::verification {

namespace {

using records::InboundMessageResult;
using Outcome = Result<InboundMessageResult>;

// After a right code: the number of a WhatsApp sender fills a placeholder phone now that
// the sender is verified (never an address: no sender text is offered as one), then the
// conversation is checked once more and served.
Outcome serve_verified(const Conversation& c, const std::optional<std::string>& wedding_id) {
  if (wedding_id && c.channel == "whatsapp") {
    auto guard = c.state.db->lock();
    (void)wedding::adopt_placeholder_contacts(guard.conn(), *wedding_id, "", c.sender, c.clock);
  }
  // Even after a right code the wedding can be refused; the session then goes back to the search
  // with no wedding, and no delivery is started.
  if (auto objection =
          confirm_session_wedding(c.state, c.session_id, wedding_id, c.settings, c.clock, c.unstored_message()))
    return answer(c, std::move(*objection), "WEDDING_SEARCH", std::nullopt,
                  StateWrite{SessionState::wedding_search, std::nullopt});
  auto handed =
      deliver_to_customer(c.state, c.session_id, c.channel, c.sender, wedding_id, false, c.clock, c.inbound.get());
  if (handed) return std::move(*handed);
  // The code is used up and check_otp has stored VERIFIED, so a failed hand-over answers with that
  // state and passes no new one to store.
  return answer(c, customer_delivery_error_text(handed.error(), c.vocabulary()), "VERIFIED", wedding_id);
}

Outcome settle_code(const Conversation& c, std::string_view code, const SessionStatus& status) {
  auto checked = check_otp(*c.state.db, c.session_id, code, c.clock);
  if (!checked) return std::unexpected(checked.error());
  switch (*checked) {
    case OtpCheck::verified:
      return serve_verified(c, status.wedding_id);
    case OtpCheck::blocked:
      return answer(c, std::string(texts::kBlockedNotice), "BLOCKED", status.wedding_id);
    case OtpCheck::expired:
      // code_step needs the wedding's record, so it is read first, in a block that frees the lock
      // before code_step runs. Without a wedding or a readable record, the expired code gets the
      // wrong-code reply, as wrong and no_code do.
      if (status.wedding_id) {
        Result<records::Wedding> w;
        {
          auto guard = c.state.db->lock();
          w = wedding::fetch_wedding(guard.conn(), *status.wedding_id);
        }
        if (w) return code_step(c, *w, w->id, "OTP_PENDING", texts::kExpiredCodePrefix);
      }
      [[fallthrough]];
    default:
      return answer(c, std::string(texts::kWrongCodeReply), "OTP_PENDING", std::nullopt);
  }
}

}  // namespace

std::optional<std::string> code_in_message(std::string_view message) {
  // What a quoted earlier mail holds (the code e-mail itself, say) is not the answer.
  const std::string own = mail::strip_quoted_reply(message);
  const std::string_view text = own;
  if (const std::string_view whole = trim_white_space(text); is_six_digits(whole)) return std::string(whole);
  std::size_t start = 0;
  // The last line ends at size(), so start becomes size() + 1 and the loop stops. In
  // "Merhaba\n409794" the first pass covers 0 to 7 and the second 8 to 14, which is the code.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (const std::string_view trimmed = trim_white_space(text.substr(start, end - start)); is_six_digits(trimmed)) return std::string(trimmed);
    start = end + 1;
  }
  return code_in_sentence(text);
}

std::optional<std::string> code_in_sentence(std::string_view text) {
  if (text::words(text).size() > kCodeSentenceWords) return std::nullopt;
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::optional<std::string> code;
  for (std::size_t i = 0; i < text.size();) {
    if (!is_digit(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && is_digit(text[end])) ++end;
    // Each run is measured whole: "1234567" is refused, not cut to six digits, and "409794 409794"
    // is refused because code is already set at the second run.
    if (code || end - i != 6) return std::nullopt;  // a second number, or one of another length
    code = std::string(text.substr(i, end - i));
    i = end;
  }
  return code;
}

Outcome process_inbound_message(const AppState& state, std::string_view channel_text, std::string_view sender_text,
                                std::string_view message_text, const Clock& clock, std::string_view mail_id) {
  const std::string channel = repair_utf8(channel_text);
  const std::string sender = repair_utf8(sender_text);
  const std::string message = repair_utf8(message_text);
  if (trim_white_space(sender).empty()) return fail(std::string(kBlankSender));
  if (!state.db || !state.conversations) return fail(std::string(kNotReady));
  // Taken before any database lock and kept to the end of the function, so the sender's next
  // message starts only after this one is answered or has failed.
  auto sender_lock = state.conversations->lock_sender(channel, normalize_sender(channel, sender));
  if (!sender_lock) return fail(std::string(texts::kSenderBusy));

  // The message itself is stored, and its mail marked processed, with the first answer.
  Conversation c{state, {}, channel, sender, {}, clock,
                 std::make_shared<InboundRecord>(InboundRecord{message, repair_utf8(mail_id)})};
  std::optional<std::string> code = code_in_message(message);
  std::optional<SessionStatus> waiting;
  {
    // This lock must end with the block, since check_otp and the hand-over take it themselves.
    auto guard = state.db->lock();
    c.settings = db::load_settings(guard.conn());
    auto session = find_or_create_session(guard.conn(), channel, sender, clock);
    if (!session) return std::unexpected(session.error());
    c.session_id = std::move(*session);
    if (code) {
      auto status = get_session_state(guard.conn(), c.session_id);
      if (!status) return std::unexpected(status.error());
      // In any other state a six-digit message goes to the state machine like ordinary text.
      if (status->state == SessionState::otp_pending) waiting = std::move(*status);
    }
  }
  Outcome outcome = waiting ? settle_code(c, *code, *waiting)
                            : run_session_state_machine(state, c.session_id, channel, sender, message, c.settings,
                                                        clock, c.inbound);
  if (!c.inbound->stored) {
    // No answer stored it (the message failed): it is kept without its mail's processed
    // mark, so that the poller offers the mail again; a session opened for a message that
    // cannot be stored goes with it.
    auto guard = state.db->lock();
    if (auto kept = store_unanswered_message(guard.conn(), c.session_id, *c.inbound, clock); !kept) {
      (void)guard->execute(
          "DELETE FROM message_sessions WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM messages WHERE session_id = ?1)",
          c.session_id);
      // A success turns into the storing error, because the message was kept nowhere; an outcome
      // that had already failed keeps its own error.
      if (outcome) return std::unexpected(kept.error());
    }
  }
  return outcome;
}

}  // namespace velmora::verification
