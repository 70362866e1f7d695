/*
 * Classifies and rewrites addresses purely as text; nothing is resolved or contacted. The host
 * checks are substring searches, so they work with or without a scheme or port. customer_bore_url
 * builds on is_bore_relay_url, and is_customer_suitable_url on is_localtunnel_url.
 */
#include "links/public_address.hpp"

#include <algorithm>

#include "text/turkish.hpp"
#include "text/unicode.hpp"

namespace velmora::links {

namespace {

// Only A-Z change; the bytes of non-ASCII UTF-8 letters pass through as they are.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

bool starts_with_http(std::string_view address) {
  return address.starts_with("http://") || address.starts_with("https://");
}

}  // namespace

bool is_localtunnel_url(std::string_view address) {
  return std::any_of(kLocaltunnelHosts.begin(), kLocaltunnelHosts.end(),
                     [&](std::string_view host) { return address.find(host) != std::string_view::npos; });
}

bool is_bore_relay_url(std::string_view address) {
  return ascii_lower(address).find(kBoreRelayHost) != std::string::npos;
}

std::string customer_bore_url(std::string_view address) {
  std::string_view rest = text::trim(address);
  while (rest.ends_with('/')) rest.remove_suffix(1);
  const std::size_t scheme_end = rest.find("://");
  std::string_view without_scheme = scheme_end == std::string_view::npos ? rest : rest.substr(scheme_end + 3);
  if (is_bore_relay_url(without_scheme)) {
    // Only host and port count for a relay address.
    without_scheme = without_scheme.substr(0, without_scheme.find('/'));
    return "http://" + ascii_lower(without_scheme);
  }
  if (scheme_end != std::string_view::npos) return std::string(rest);
  return "https://" + std::string(rest);
}

bool is_customer_suitable_url(std::string_view address) {
  return starts_with_http(address) && address.find("localhost") == std::string_view::npos &&
         address.find("127.0.0.1") == std::string_view::npos && !is_localtunnel_url(address);
}

bool looks_like_block_page(std::string_view body) {
  static constexpr std::string_view kMarkers[] = {
      "5651 sayılı", "erişim engel", "erişime engel", "koruma tedbiri", "ihbarweb", "btk.gov.tr",
  };
  // The markers are lower case, so the body must be lowered first. One marker anywhere is enough,
  // and "erişim engel" is a stem that also matches "erişim engeli".
  const std::string lower = text::lowercase_turkish(body);
  return std::any_of(std::begin(kMarkers), std::end(kMarkers),
                     [&](std::string_view marker) { return lower.find(marker) != std::string::npos; });
}

}  // namespace velmora::links
