#include "delivery/links.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "core/url.hpp"
#include "core/utf8.hpp"
#include "delivery/link_token.hpp"
#include "links/public_address.hpp"
#include "text/unicode.hpp"

namespace velmora::delivery {

namespace {

constexpr std::int64_t kGiB = 1024LL * 1024 * 1024;

std::string signed_link(std::string_view base, std::string_view path, std::string_view token) {
  return fmt::format("{}{}?t={}{}", link_base(base), path, percent_encode(token), kLinkSuffix);
}

// The host part of a link ("https://a.b:1/x?y" -> "a.b:1"), lower-cased. The tunnel
// names are looked for here only: every customer link ends in
// "ngrok-skip-browser-warning=1", so its whole text always holds "ngrok".
std::string link_host(std::string_view link) {
  std::string_view rest = trim_white_space(link);
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
  return text::to_lower(rest.substr(0, rest.find_first_of("/?#")));
}

}  // namespace

std::int64_t download_link_days(std::optional<std::int64_t> zip_size) {
  const std::int64_t size = zip_size.value_or(0);
  if (size < 5 * kGiB) return 7;
  if (size < 20 * kGiB) return 14;
  if (size < 50 * kGiB) return 21;
  return 30;
}

std::optional<std::string> query_param(std::string_view url, std::string_view key) {
  const auto q = url.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view query = url.substr(q + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    if (percent_decode(pair.substr(0, eq)) == key)
      return eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::string link_base(std::string_view base) {
  std::string_view b = trim_white_space(base);
  while (!b.empty() && b.back() == '/') b.remove_suffix(1);
  return std::string(b);
}

std::string build_download_link(std::string_view secret, std::string_view delivery_id,
                                std::string_view base, std::int64_t expires_at) {
  return signed_link(base, "/indir",
                     sign_link_token(secret, LinkKind::download, delivery_id, expires_at));
}

std::string build_gallery_link(std::string_view secret, std::string_view wedding_id,
                               std::string_view base, TimePoint now) {
  return signed_link(base, "/galeri",
                     sign_link_token(secret, LinkKind::gallery, wedding_id,
                                     unix_seconds(now) + kGalleryLinkSeconds));
}

std::string build_verification_link(std::string_view secret, std::string_view session_id,
                                    std::string_view base, TimePoint now) {
  return signed_link(base, "/dogrula",
                     sign_link_token(secret, LinkKind::verify, session_id,
                                     unix_seconds(now) + kVerificationLinkSeconds));
}

bool is_stale_tunnel_link(std::string_view base, std::string_view link) {
  const std::string_view trimmed = trim_white_space(link);
  if (trimmed.empty()) return true;
  const std::string host = link_host(trimmed);
  if (text::contains(host, "ngrok") || text::contains(host, links::kLocaltunnelHosts[0]) ||
      text::contains(host, "localtunnel"))
    return true;
  const std::string normalized = normalize_public_base_url(base);
  if (text::contains(host, links::kBoreRelayHost) &&
      !text::contains(text::to_lower(normalized), links::kBoreRelayHost))
    return true;
  return !normalized.empty() && !trimmed.starts_with(normalized);
}

std::int64_t link_days_left(const records::Delivery& delivery, TimePoint now) {
  if (delivery.link_expires_at) {
    if (auto expires = parse_rfc3339(*delivery.link_expires_at)) {
      const std::int64_t seconds = unix_seconds(*expires) - unix_seconds(now);
      return std::max<std::int64_t>(1, (seconds + kDaySeconds - 1) / kDaySeconds);
    }
  }
  return download_link_days(delivery.zip_size);
}

std::string link_validity_text(std::int64_t expires_at, std::int64_t now) {
  const std::int64_t seconds = std::max<std::int64_t>(0, expires_at - now);
  if (seconds >= kDaySeconds)
    return fmt::format("{} gün geçerli", (seconds + kDaySeconds - 1) / kDaySeconds);
  constexpr std::int64_t kHour = 3600;
  return fmt::format("{} saat geçerli", std::max<std::int64_t>(1, (seconds + kHour - 1) / kHour));
}

bool is_delivery_ready(const records::Delivery& delivery) {
  if (delivery.status != "sent" || !delivery.zip_path || delivery.zip_path->empty()) return false;
  struct stat st {};  // one look answers both: a regular file, and its length
  if (stat(delivery.zip_path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return delivery.packaging != std::optional<std::string>("lazy_zip") || st.st_size > 0;
}

bool is_large_ngrok_delivery(const records::Delivery& delivery) {
  return delivery.link_url && text::contains(link_host(*delivery.link_url), "ngrok") &&
         delivery.zip_size.value_or(0) > 104857600;
}

std::int64_t unix_seconds(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace velmora::delivery
