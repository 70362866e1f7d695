// Mailboxes as our e-mail headers and SMTP envelopes use them: a bare address
// ("ali@example.com") or a display name followed by the address in angle brackets
// ("Foto Ayna <studio@example.com>"). Only one mailbox per text: lists, groups and line
// breaks are refused. Addresses are ASCII (an RFC 5321 dot-atom local part and a
// domain of letters, digits and hyphens, or an address literal in brackets).
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace velmora::mail {

struct Mailbox {
  std::string display_name;  // unquoted; may be empty
  std::string address;       // local@domain
};

// Why a text is not a mailbox (a Turkish reason), or the mailbox.
[[nodiscard]] std::expected<Mailbox, std::string> parse_mailbox(std::string_view text);

// True when the text holds more than one mailbox or anything else that may never reach a
// header or an envelope: a line break, NUL, a list (","/";") or a group (":").
[[nodiscard]] bool is_multiple_or_unsafe(std::string_view text);

}  // namespace velmora::mail
