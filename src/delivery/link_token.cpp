#include "delivery/link_token.hpp"

#include <charconv>

#include "delivery/crypto.hpp"

namespace velmora::delivery {

namespace {

std::string_view prefix_of(LinkKind kind) {
  switch (kind) {
    case LinkKind::gallery: return "gallery:";
    case LinkKind::verify: return "verify:";
    case LinkKind::download: break;
  }
  return "";
}

bool is_lower_hex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::string sign_link_token(std::string_view secret, LinkKind kind, std::string_view id,
                            std::int64_t expires_at) {
  std::string payload(prefix_of(kind));
  payload += id;
  payload += ':';
  payload += std::to_string(expires_at);
  return base64url_encode(payload) + ":" + hmac_sha256_hex(secret, payload);
}

std::expected<LinkClaims, TokenProblem> check_link_token(std::string_view secret,
                                                         LinkKind kind,
                                                         std::string_view token,
                                                         std::int64_t now) {
  const auto forged = std::unexpected(TokenProblem::forged);
  const auto colon = token.find(':');
  if (colon == std::string_view::npos) return forged;
  const auto signature = token.substr(colon + 1);
  if (signature.size() != 64 || !is_lower_hex(signature)) return forged;
  const auto payload = base64url_decode(token.substr(0, colon));
  if (!payload) return forged;
  if (!constant_time_equal(hmac_sha256_hex(secret, *payload), signature)) return forged;

  // Signed by us: now make sure it is the kind of link being opened.
  std::string_view rest(*payload);
  const auto prefix = prefix_of(kind);
  if (!rest.starts_with(prefix)) return forged;
  rest.remove_prefix(prefix.size());
  if (kind == LinkKind::download && (rest.starts_with(prefix_of(LinkKind::gallery)) ||
                                     rest.starts_with(prefix_of(LinkKind::verify))))
    return forged;
  const auto last = rest.rfind(':');
  if (last == std::string_view::npos) return forged;
  const auto expiry_text = rest.substr(last + 1);
  LinkClaims claims{std::string(rest.substr(0, last)), 0};
  const auto [end, ec] = std::from_chars(expiry_text.data(),
                                         expiry_text.data() + expiry_text.size(),
                                         claims.expires_at);
  if (ec != std::errc{} || end != expiry_text.data() + expiry_text.size() ||
      expiry_text.empty())
    return forged;
  if (now > claims.expires_at) return std::unexpected(TokenProblem::expired);
  return claims;
}

}  // namespace velmora::delivery
