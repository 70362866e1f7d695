// LinkToken: the signed token that every customer link carries in its parameter "t".
//
//   token   = base64url(payload) ":" hex(HMAC-SHA-256(download_secret, payload))
//   payload = "<delivery id>:<expiry>"            download links
//           | "gallery:<wedding id>:<expiry>"     gallery links
//           | "verify:<session id>:<expiry>"      verification links
//
// The expiry is in Unix seconds; Base64url has no padding, the hex is lower case, and
// the signature is compared in constant time.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace velmora::delivery {

enum class LinkKind { download, gallery, verify };

struct LinkClaims {
  std::string id;
  std::int64_t expires_at = 0;  // Unix seconds
};

enum class TokenProblem {
  forged,   // not a token of ours for this kind of link (bad form, bad signature, other kind)
  expired,  // ours, but its time has passed
};

[[nodiscard]] std::string sign_link_token(std::string_view secret, LinkKind kind,
                                          std::string_view id, std::int64_t expires_at);

// The id and expiry of a valid token of `kind`; valid while now <= expiry.
[[nodiscard]] std::expected<LinkClaims, TokenProblem> check_link_token(
    std::string_view secret, LinkKind kind, std::string_view token, std::int64_t now);

}  // namespace velmora::delivery
