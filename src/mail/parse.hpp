// Reading a fetched e-mail (RFC 5322 with MIME) into a ParsedMail with GMime 3: the
// header fields in message order with their encoded words decoded, the lower-cased MIME
// type of each part, each text part's body with its transfer encoding and character set
// undone, and the subparts in order. Every text is valid UTF-8 (U+FFFD in place of what
// cannot be read); a part that cannot be decoded, and a part that is no text (an image,
// an archive), has the empty body.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace velmora::mail {

struct MailHeader {
  std::string name;
  std::string value;
};

struct ParsedMail {
  std::vector<MailHeader> headers;
  std::string mime_type;          // "text/plain" when the part names none
  std::string body;               // decoded text of a single part; empty for a container
  std::vector<ParsedMail> parts;  // subparts in order; an attached message is its one subpart
};

// Fails only when the bytes hold no message at all.
[[nodiscard]] Result<ParsedMail> parse_mail(std::string_view raw);

}  // namespace velmora::mail
