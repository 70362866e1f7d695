// Sending one WhatsApp message through the studio's relay service: POST base +
// "/api/whatsapp/send" with the relay key in "x-api-key" and the WhatsApp credentials in
// the compact JSON body (keys in alphabetical order). One new client per request, 30
// seconds in all, no redirect followed, TLS verified (the tests add their CA through
// VELMORA_TEST_CA_FILE); plain http only on loopback.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/app_settings.hpp"
#include "relay/relay_http.hpp"

namespace velmora::relay {

inline constexpr std::string_view kRelayNotConfigured = "Relay sunucu adresi yapılandırılmamış";
inline constexpr std::string_view kWhatsappCredentialsMissing = "WhatsApp API bilgileri eksik";
inline constexpr std::string_view kRelayUnreachable = "Relay sunucusuna bağlanılamadı";
inline constexpr std::string_view kSendNeedsHttps = kRelayNotHttps;
inline constexpr std::string_view kWhatsappSendFailed = "WhatsApp gönderimi başarısız: ";
inline constexpr std::chrono::seconds kSendTimeout{30};

// The body of a send request: {"message":…,"phone_id":…,"to":…,"token":…}.
[[nodiscard]] std::string send_request_body(std::string_view to, std::string_view message,
                                            std::string_view phone_id, std::string_view token);

// Sends `message` to `to` (unchanged: the relay normalises). Fails with one of the
// texts above; a refused send carries the relay's answer, cut to 300 bytes. The
// base address is `relay_url` trimmed, every trailing "/" removed.
[[nodiscard]] Status send_whatsapp_message(const records::AppSettings& settings, std::string_view to,
                                           std::string_view message);

}  // namespace velmora::relay
