// The standard reason phrases of HTTP status codes (the phrases before RFC 9110), for
// failure texts of our own: we never repeat a server's status line.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// "Not Found" for 404, "Too Many Requests" for 429; empty for a code without a phrase.
[[nodiscard]] std::string_view http_reason_phrase(long status);

// "404 Not Found", "599 <unknown status code>".
[[nodiscard]] std::string status_with_reason(long status);

}  // namespace velmora
