// Building one plain-text e-mail (RFC 5322 with MIME): From, To, Subject, Date,
// Message-ID, Auto-Submitted when the message is an automatic one, a single text/plain
// part in UTF-8. Header texts that are not ASCII become
// RFC 2047 encoded words; no header value ever holds CR or LF. The body travels as 7bit
// when it is short-lined ASCII, else quoted-printable; every line ends in CRLF.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "mail/mailbox.hpp"

namespace velmora::mail {

// The Auto-Submitted value of the e-mails the program writes by itself (RFC 3834), so
// that the customer's own responder does not answer them.
inline constexpr std::string_view kAutoReplied = "auto-replied";

struct OutgoingMessage {
  Mailbox from;
  Mailbox to;
  std::string subject;
  std::string body;
  std::optional<std::string> auto_submitted = std::nullopt;
};

// The whole message text, ready for the SMTP DATA phase.
[[nodiscard]] std::string render_message(const OutgoingMessage& message, TimePoint date,
                                         std::string_view message_id);

// A header value: line breaks become one blank, invalid UTF-8 is repaired, and a text
// that is not plain ASCII becomes "=?UTF-8?B?...?=" words (at most 75 characters each)
// joined by a folding line break.
[[nodiscard]] std::string encode_header_text(std::string_view text);

// "Name <address>" (the name quoted or encoded as needed), or "<address>" alone.
[[nodiscard]] std::string mailbox_header(const Mailbox& box);

// "Tue, 01 Jul 2025 09:05:00 +0000".
[[nodiscard]] std::string rfc5322_date(TimePoint t);

// Quoted-printable (RFC 2045) of a text whose lines already end in CRLF.
[[nodiscard]] std::string quoted_printable(std::string_view text);

}  // namespace velmora::mail
