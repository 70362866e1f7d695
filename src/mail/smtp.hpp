// Sending e-mail: every e-mail of the program leaves through send_email, over the
// studio's own SMTP account from the settings, one recipient and one plain-text UTF-8
// part per message, a new connection each time, no queue and no retry.
//
// Transport (libcurl): port 465 speaks TLS from the first byte; every other port starts
// plain and must be upgraded with STARTTLS (a server that does not offer it is refused).
// The server's certificate and host name are always verified, against the system's CA
// store. Tests run their own CA: the environment variable VELMORA_TEST_CA_FILE, when
// set, names the PEM file that replaces the system store for this check (tests only;
// verification itself is never switched off). Authentication uses smtp_user and
// smtp_password with PLAIN, else LOGIN; the client greets as "localhost" and gives up
// after 60 seconds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/app_settings.hpp"

namespace velmora::mail {

inline constexpr std::string_view kTestCaFileVariable = "VELMORA_TEST_CA_FILE";

// Checks recipient and settings (in this order, before any network traffic), builds the
// message and sends it. Every failure is one Turkish text; a failure of the SMTP
// exchange itself is the sentence of classify_smtp_error. An Auto-Submitted value marks
// an automatic e-mail (kAutoReplied).
Status send_email(const records::AppSettings& settings, std::string_view recipient,
                  std::string_view subject, std::string_view body,
                  std::optional<std::string_view> auto_submitted = std::nullopt);

// The Turkish sentence for a failed SMTP exchange, from the error text our client
// composes (smtp_error_text).
[[nodiscard]] std::string classify_smtp_error(std::string_view error_text);

}  // namespace velmora::mail
