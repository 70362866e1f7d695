// The download server's health check and its identity proof.
//
// "/health" answers "Velmora OK". A request with "?c=<nonce>" also gets the header
// X-Velmora-Proof: hex HMAC-SHA-256 of the nonce keyed with download_secret, so a
// caller that knows the secret can tell our own server from any other that answers
// "Velmora OK". Nonces are 16 to 128 characters of [A-Za-z0-9_-]: a signed link's
// payload always holds ":", so the proof can never be used as a link signature.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/product_names.hpp"

namespace velmora::delivery {

inline constexpr std::string_view kProofHeader = "X-Velmora-Proof";

[[nodiscard]] bool is_health_nonce(std::string_view nonce);

// A fresh nonce (32 hex characters from the secure random source).
[[nodiscard]] std::string new_health_nonce();

// The proof for `nonce`, or nothing when the nonce is not of the allowed form.
[[nodiscard]] std::optional<std::string> health_proof(std::string_view secret,
                                                      std::string_view nonce);

// What answered at an address's health path.
enum class HealthProbe {
  ours,         // a 2xx answer saying kHealthBody or kFormerHealthBody (core/product_names) with
                // the right proof for our secret
  foreign,      // a 2xx answer without that proof: somebody else's server
  unreachable,  // no answer, or an error status (a tunnel's edge while it is down)
};

// GETs "<base>/health?c=<fresh nonce>". `base` is "scheme://host[:port]" without a
// trailing "/". TLS is verified against the system store. Never throws.
[[nodiscard]] HealthProbe probe_health(std::string_view base, std::string_view secret,
                                       std::chrono::milliseconds timeout);

// probe_health(...) == HealthProbe::ours.
[[nodiscard]] bool check_health_with_proof(std::string_view base, std::string_view secret,
                                           std::chrono::milliseconds timeout);

}  // namespace velmora::delivery
