// The e-mails the program writes, each a fixed subject and a body from the customer
// texts, all sent through send_email (whose checks and failure texts apply).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/app_settings.hpp"
#include "texts/customer_texts.hpp"

namespace velmora::mail {

// Who writes an e-mail: the conversation answering by itself (an automatic reply, marked
// Auto-Submitted) or the studio through one of its commands (a person's own message).
enum class MailOrigin { studio, conversation };

// The subject of the code e-mail: the name the chat replies tell the customer to look for.
inline constexpr std::string_view kOtpEmailSubject = "Velmora Doğrulama Kodu";

// The one-time-code e-mail, with the verification page's link when there is one, naming
// who asked for it. Always an automatic e-mail.
Status send_otp_email(const records::AppSettings& settings, std::string_view recipient,
                      std::string_view code, const std::optional<std::string>& link,
                      const texts::CodeRequester& requester);
// The same; a failure is written to stderr (never the code) and answers false.
[[nodiscard]] bool try_send_otp_email(const records::AppSettings& settings,
                                      std::string_view recipient, std::string_view code,
                                      const std::optional<std::string>& link,
                                      const texts::CodeRequester& requester);

// A session reply, its chat-only sentences reworded for e-mail, under the subject "Velmora".
Status send_reply_email(const records::AppSettings& settings, std::string_view recipient,
                        std::string_view reply, MailOrigin origin = MailOrigin::studio);
// The reply text as the e-mail carries it.
[[nodiscard]] std::string reply_email_text(std::string_view reply);

// The delivery e-mail: the record's label, the numbers of photos and videos, the link.
Status send_delivery_email(const records::AppSettings& settings, std::string_view recipient,
                           std::string_view label, std::uint64_t photos, std::uint64_t videos,
                           std::string_view link, MailOrigin origin = MailOrigin::studio);

// The settings page's test e-mail to the studio's own sender address; answers the
// confirmation sentence.
[[nodiscard]] Result<std::string> send_test_email(const records::AppSettings& settings);

}  // namespace velmora::mail
