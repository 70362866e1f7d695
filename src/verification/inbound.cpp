#include "verification/inbound.hpp"

#include "core/utf8.hpp"
#include "db/db_handle.hpp"
#include "db/settings.hpp"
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
// the sender is verified, then the conversation is checked once more and served.
Outcome serve_verified(const Conversation& c, const std::optional<std::string>& wedding_id) {
  if (wedding_id && c.channel == "whatsapp") {
    auto guard = c.state.db->lock();
    (void)wedding::adopt_placeholder_contacts(guard.conn(), *wedding_id, c.sender, c.sender, c.clock);
  }
  if (auto objection = confirm_session_wedding(c.state, c.session_id, wedding_id, c.settings, c.clock))
    return answer(c, std::move(*objection), "WEDDING_SEARCH", std::nullopt,
                  StateWrite{SessionState::wedding_search, std::nullopt});
  auto handed = deliver_to_customer(c.state, c.session_id, c.channel, c.sender, wedding_id, false, c.clock);
  if (handed) return std::move(*handed);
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

std::optional<std::string> code_in_message(std::string_view text) {
  if (const std::string_view whole = trim_white_space(text); is_six_digits(whole)) return std::string(whole);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (const std::string_view trimmed = trim_white_space(text.substr(start, end - start)); is_six_digits(trimmed)) return std::string(trimmed);
    start = end + 1;
  }
  return std::nullopt;
}

Outcome process_inbound_message(const AppState& state, std::string_view channel_text, std::string_view sender_text,
                                std::string_view message_text, const Clock& clock) {
  const std::string channel = repair_utf8(channel_text);
  const std::string sender = repair_utf8(sender_text);
  const std::string message = repair_utf8(message_text);
  if (trim_white_space(sender).empty()) return fail(std::string(kBlankSender));
  if (!state.db || !state.conversations) return fail(std::string(kNotReady));
  auto sender_lock = state.conversations->lock_sender(channel, normalize_sender(channel, sender));
  if (!sender_lock) return fail(std::string(texts::kSenderBusy));

  Conversation c{state, {}, channel, sender, {}, clock};
  std::optional<std::string> code = code_in_message(message);
  std::optional<SessionStatus> waiting;
  {
    auto guard = state.db->lock();
    c.settings = db::load_settings(guard.conn());
    // A session opened for a message that could not be stored goes with it.
    auto stored = db::in_savepoint(guard.conn(), [&](db::Connection& conn) -> Status {
      auto session = find_or_create_session(conn, channel, sender, clock);
      if (!session) return std::unexpected(session.error());
      c.session_id = std::move(*session);
      return insert_session_message(conn, c.session_id, "inbound", message, clock);
    });
    if (!stored) return std::unexpected(stored.error());
    if (code) {
      auto status = get_session_state(guard.conn(), c.session_id);
      if (!status) return std::unexpected(status.error());
      if (status->state == SessionState::otp_pending) waiting = std::move(*status);
    }
  }
  if (waiting) return settle_code(c, *code, *waiting);
  return run_session_state_machine(state, c.session_id, channel, sender, message, c.settings, clock);
}

}  // namespace velmora::verification
