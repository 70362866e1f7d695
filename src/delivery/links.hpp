// Customer links: their lifetimes, the three builders, the token's place in a link, and
// the small questions the pages and the messaging ask of a delivery's link.
//
//   <base>/indir?t=<token>&ngrok-skip-browser-warning=1      download page (7-30 days)
//   <base>/galeri?t=<token>&ngrok-skip-browser-warning=1     gallery (7 days)
//   <base>/dogrula?t=<token>&ngrok-skip-browser-warning=1    verification (30 minutes)
//
// The token is percent-encoded: every byte other than an ASCII letter or digit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/url.hpp"
#include "records/stored_rows.hpp"

namespace velmora::delivery {

inline constexpr std::string_view kLinkSuffix = "&ngrok-skip-browser-warning=1";
inline constexpr std::int64_t kDaySeconds = 86400;
inline constexpr std::int64_t kGalleryLinkSeconds = 7 * kDaySeconds;
inline constexpr std::int64_t kVerificationLinkSeconds = 1800;

// 7 days below 5 GiB of package, 14 below 20 GiB, 21 below 50 GiB, 30 from 50 GiB on; no
// size counts as 0.
[[nodiscard]] std::int64_t download_link_days(std::optional<std::int64_t> zip_size);

// The links' percent coding is the URL one of core/url.hpp.
using velmora::percent_decode;
using velmora::percent_encode;

// The percent-decoded value of the query parameter `key` of `url`, or nothing.
[[nodiscard]] std::optional<std::string> query_param(std::string_view url, std::string_view key);

// The base trimmed of white space and trailing "/".
[[nodiscard]] std::string link_base(std::string_view base);

[[nodiscard]] std::string build_download_link(std::string_view secret, std::string_view delivery_id,
                                              std::string_view base, std::int64_t expires_at);
[[nodiscard]] std::string build_gallery_link(std::string_view secret, std::string_view wedding_id,
                                             std::string_view base, TimePoint now = system_clock().now());
[[nodiscard]] std::string build_verification_link(std::string_view secret,
                                                  std::string_view session_id, std::string_view base,
                                                  TimePoint now = system_clock().now());

// True when a delivery's link no longer fits the public base: empty, on ngrok or
// localtunnel, on bore's relay while the base is not, or not beginning with the
// (normalised, non-empty) base. The tunnel names are looked for in the link's host.
[[nodiscard]] bool is_stale_tunnel_link(std::string_view base, std::string_view link);

// How long a link that expires at `expires_at` (Unix seconds) still holds, for the page:
// "N gün geçerli" from a day on (a part of a day counts), else "N saat geçerli" (at
// least 1).
[[nodiscard]] std::string link_validity_text(std::int64_t expires_at, std::int64_t now);

// Whole days until link_expires_at (a part of a day counts as one), at least 1; without a
// readable expiry the lifetime of its size.
[[nodiscard]] std::int64_t link_days_left(const records::Delivery& delivery,
                                          TimePoint now = system_clock().now());

// Sent, with a package file that exists (for "lazy_zip" also one longer than zero).
[[nodiscard]] bool is_delivery_ready(const records::Delivery& delivery);

// A link through ngrok (its host) to a package above 100 MiB (ngrok's free plan cuts
// such downloads).
[[nodiscard]] bool is_large_ngrok_delivery(const records::Delivery& delivery);

// Seconds since 1970 of an instant.
[[nodiscard]] std::int64_t unix_seconds(TimePoint t);

}  // namespace velmora::delivery
