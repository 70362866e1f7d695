#include "verification/web_verification.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "core/utf8.hpp"
#include "db/db_handle.hpp"
#include "db/settings.hpp"
#include "delivery/delivery_store.hpp"
#include "delivery/links.hpp"
#include "tunnel/public_base_world.hpp"
#include "text/phone.hpp"
#include "texts/conversation_texts.hpp"
#include "texts/customer_texts.hpp"
#include "texts/reply_texts.hpp"
#include "verification/contact.hpp"
#include "verification/guards.hpp"
#include "verification/handover.hpp"
#include "verification/otp.hpp"
#include "verification/search.hpp"
#include "verification/sessions.hpp"
#include "wedding/contacts.hpp"
#include "wedding/repository.hpp"

namespace velmora::verification {

namespace {

struct FormSession {
  std::string channel;
  std::string sender_id;
  std::optional<std::string> wedding_id;
};

// A failure the customer must not read as it is: the general sentence, the detail on stderr.
std::string trouble(std::string_view detail) {
  fmt::print(stderr, "Doğrulama sayfası: {}\n", detail);
  return std::string(texts::kDeliveryTrouble);
}

std::size_t digit_count(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += c >= '0' && c <= '9';
  return n;
}

}  // namespace

bool is_six_digits(std::string_view text) {
  return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Result<std::string> verification_page_link(const AppState& state, const records::AppSettings& settings,
                                           std::string_view session_id, const Clock& clock) {
  auto base = tunnel::resolve_public_link(state, settings);
  if (!base) return fail(texts::link_unavailable_notice(texts::workspace_vocabulary(settings.workspace_preset)));
  return delivery::build_verification_link(state.download_secret, session_id, *base, clock.now());
}

delivery::WebVerificationOutcome complete_web_verification(const AppState& state, std::string_view session_id,
                                                           std::string_view code_text,
                                                           const std::optional<std::string>& phone_text,
                                                           const Clock& clock) {
  const std::string code_repaired = repair_utf8(code_text);
  const std::string code(trim_white_space(code_repaired));
  if (!is_six_digits(code)) return std::string(kCodeFormat);
  const std::string phone_repaired = phone_text ? repair_utf8(*phone_text) : std::string();
  const std::string phone(trim_white_space(phone_repaired));
  if (phone.empty()) return std::string(kPhoneNeeded);
  // The phone is checked before the code is spent on it.
  if (digit_count(text::normalize_phone(phone)) < 10) return std::string(wedding::kInvalidPhoneMessage);

  FormSession session;
  {
    auto guard = state.db->lock();
    auto row = guard->query_row(
        "SELECT channel, sender_id, wedding_id FROM message_sessions WHERE id = ?1",
        [](const db::Statement& r) -> Result<FormSession> {
          auto channel = r.column_text(0);
          auto sender = r.column_text(1);
          auto wedding = r.column_opt_text(2);
          if (!channel || !sender || !wedding) return fail("unreadable session");
          return FormSession{std::move(*channel), std::move(*sender), std::move(*wedding)};
        },
        session_id);
    if (!row) return std::string(kSessionUnknown);
    session = std::move(*row);
  }
  // One message of the sender at a time: the chat and the form never run together.
  auto sender_lock = state.conversations->lock_sender(session.channel, session.sender_id);
  if (!sender_lock) return std::string(texts::kSenderBusy);
  if (session.channel == "whatsapp" && !contact_matches(phone, session.sender_id))
    return std::string(texts::kPhoneNotSender);

  auto checked = check_otp(*state.db, session_id, code, clock);
  if (!checked) return trouble(checked.error().message);
  if (*checked != OtpCheck::verified) return std::string(kCodeRejected);

  records::AppSettings settings;
  {
    auto guard = state.db->lock();
    settings = db::load_settings(guard.conn());
    const auto& v = texts::workspace_vocabulary(settings.workspace_preset);
    if (!session.wedding_id) return texts::field_missing_text(v);
    // Only what the verified person typed: the session's sender may be somebody else
    // whose session the couple finished with the code from their own mailbox.
    if (auto applied = wedding::apply_customer_contact(guard.conn(), *session.wedding_id, std::nullopt, phone, clock);
        !applied)
      return applied.error().message == wedding::kInvalidPhoneMessage ? applied.error().message
                                                                      : trouble(applied.error().message);
    if (auto set = set_session_state(guard.conn(), session_id, SessionState::verified, session.wedding_id, clock);
        !set)
      return trouble(set.error().message);
  }
  const std::string& wedding_id = *session.wedding_id;
  if (auto objection = confirm_session_wedding(state, session_id, wedding_id, settings, clock)) return *objection;
  auto handed = deliver_to_customer(state, session_id, session.channel, session.sender_id, wedding_id, true, clock);
  if (!handed) {
    if (handed.error().kind == texts::DeliveryFailure::internal) return trouble(handed.error().message);
    return handed.error().message;
  }
  if (!handed->delivery_id) return std::string("Teslimat oluşturulamadı.");

  delivery::VerifiedDownload page;
  records::Delivery made;
  {
    auto guard = state.db->lock();
    settings = db::load_settings(guard.conn());
    const auto& v = texts::workspace_vocabulary(settings.workspace_preset);
    auto wedding = wedding::fetch_wedding(guard.conn(), wedding_id);
    if (!wedding) return trouble(wedding.error().message);
    auto read = delivery::get_delivery(guard.conn(), *handed->delivery_id);
    if (!read) return trouble(read.error().message);
    made = std::move(*read);
    const delivery::MediaCounts counts = delivery::delivered_media_counts(guard.conn(), made);
    page.label = texts::format_couple_label(v, *wedding);
    page.title = texts::package_title(v, *wedding);
    page.photo_count = counts.photos;
    page.video_count = counts.videos;
    page.photographer_name = settings.photographer_name;
  }
  if (!made.link_url || made.link_url->empty()) return std::string("Teslimat oluşturuldu ancak indirme linki alınamadı.");
  const auto token = delivery::query_param(*made.link_url, "t");
  if (!token) return std::string("İndirme bağlantısı geçersiz.");
  page.file_url = fmt::format("/indir/dosya?t={}&ngrok-skip-browser-warning=1", delivery::percent_encode(*token));
  page.download_filename =
      made.download_filename && !made.download_filename->empty() ? *made.download_filename : "teslim.zip";
  page.file_count = made.file_count.value_or(0);
  page.days_left = delivery::link_days_left(made, clock.now());
  page.zip_size = made.zip_size.value_or(0);
  page.ready = delivery::is_delivery_ready(made);
  page.large_via_ngrok = delivery::is_large_ngrok_delivery(made);
  return page;
}

}  // namespace velmora::verification
