#include "commands/connection_commands.hpp"

#include <charconv>
#include <chrono>

#include "commands/json_out.hpp"
#include "db/settings.hpp"
#include "mail/compositions.hpp"
#include "mail/poller.hpp"
#include "records/command_results.hpp"
#include "relay/registration.hpp"

namespace velmora::commands {

namespace {

records::AppSettings settings_now(const Call& call) {
  auto db = call.lock_db();
  return db::load_settings(*db);
}

// The stored Unix seconds of the relay's last successful poll ("+" allowed, digits only).
std::optional<std::uint64_t> poll_seconds(const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  std::string_view digits = *stored;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Less than 120 s ago; a time ahead of now counts, and so does any time while the clock
// stands before 1970.
bool recent(std::uint64_t polled, TimePoint now) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  if (seconds < 0) return true;
  const auto current = static_cast<std::uint64_t>(seconds);
  return current <= polled || current - polled < 120;
}

records::WhatsAppStatus whatsapp_status(const Call& call) {
  const records::AppSettings settings = settings_now(call);
  std::optional<std::string> polled;
  {
    auto db = call.lock_db();
    polled = db::get_setting(*db, "whatsapp_last_poll_ok");
  }
  records::WhatsAppStatus status;
  status.configured = !settings.whatsapp_phone_id.empty() && !settings.whatsapp_token.empty();
  const bool relay = !settings.relay_url.empty() && !settings.relay_api_key.empty();
  const auto seconds = poll_seconds(polled);
  const bool polled_recently = seconds && recent(*seconds, call.clock().now());
  status.connected = status.configured && relay && polled_recently;
  status.phone_id = settings.whatsapp_phone_id;
  if (!status.configured)
    status.message = "WhatsApp API bilgileri eksik. Meta Business hesabından Phone ID ve Token girin.";
  else if (!relay)
    status.message = "Relay sunucu adresi eksik. cloud/relay kurulumunu tamamlayın.";
  else if (!polled_recently)
    status.message = "Yapılandırıldı. Relay bağlantısını test edin.";
  else
    status.message = "WhatsApp aktif — gelen mesajlar otomatik işleniyor.";
  return status;
}

}  // namespace

Result<std::string> test_smtp(const Call& call) {
  auto sent = mail::send_test_email(settings_now(call));
  if (!sent) return std::unexpected(sent.error());
  return json_text(*sent);
}

Result<std::string> test_imap(const Call& call) {
  auto answer = mail::test_imap_connection(settings_now(call));
  if (!answer) return std::unexpected(answer.error());
  return json_text(*answer);
}

Result<std::string> test_whatsapp_relay(const Call& call) {
  auto answer = relay::test_relay_connection(*call.state().db);
  if (!answer) return std::unexpected(answer.error());
  return json_text(*answer);
}

Result<std::string> get_whatsapp_status(const Call& call) {
  return records::whatsapp_status_to_json(whatsapp_status(call));
}

// Stored as sent (an empty text clears a setting); nothing is sent to the relay here.
Result<std::string> configure_whatsapp(const Call& call) {
  {
    auto db = call.lock_db();
    records::AppSettings settings = db::load_settings(*db);
    settings.whatsapp_phone_id = call.text("phoneId");
    settings.whatsapp_token = call.text("token");
    settings.relay_url = call.text("relayUrl");
    settings.relay_api_key = call.text("relayApiKey");
    if (auto stored = db::store_settings(*db, settings); !stored)
      return std::unexpected(stored.error());
  }
  return records::whatsapp_status_to_json(whatsapp_status(call));
}

}  // namespace velmora::commands
