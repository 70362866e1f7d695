// The small cryptographic pieces of customer links and the health proof: HMAC-SHA-256
// as lower-case hex, a constant-time comparison, URL-safe Base64 without padding, and
// random hex from the system's secure source. OpenSSL does the work.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::delivery {

// Lower-case hex of HMAC-SHA-256(key, data): 64 characters.
[[nodiscard]] std::string hmac_sha256_hex(std::string_view key, std::string_view data);

// True when both texts are equal; the time taken depends only on their lengths.
[[nodiscard]] bool constant_time_equal(std::string_view a, std::string_view b);

// RFC 4648 section 5 alphabet ("-" and "_"), no "=" padding.
[[nodiscard]] std::string base64url_encode(std::string_view bytes);
// Accepts exactly what base64url_encode writes (no padding, no white space, no stray
// bits); anything else gives nothing.
[[nodiscard]] std::optional<std::string> base64url_decode(std::string_view text);

// `bytes` random bytes from the secure source, as lower-case hex.
[[nodiscard]] std::string random_hex(std::size_t bytes);

}  // namespace velmora::delivery
