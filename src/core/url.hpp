// URL texts: percent coding, and the normal form in which the download server's public
// address is stored and joined with link paths.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// Every byte outside RFC 3986's unreserved characters (letters, digits, "-", ".", "_",
// "~") as "%XX" (upper-case hex), so the text stays one query value, or one path segment
// unless it is "." or "..".
[[nodiscard]] std::string percent_encode(std::string_view text);
// Each "%XX" of two hex digits as its byte; every other character, a broken escape
// included, as it stands.
[[nodiscard]] std::string percent_decode(std::string_view text);

// The public base address in its normal form. The text is trimmed of white space and of
// trailing "/"; an empty result stays empty. When the rest is a URL with a host (the
// WHATWG URL rules), the result is "<scheme>://<host>" with ":<port>" when the URL names
// a port other than its scheme's default; scheme and host are lower-cased (IDNA for
// non-ASCII names), user info, path, query and fragment are dropped. Anything else
// ("host:port" without a scheme, say) stays text: it is cut before the first
// "/download/" and trailing "/" are dropped again.
[[nodiscard]] std::string normalize_public_base_url(std::string_view text);

}  // namespace velmora
