// Finding the public base address for customer links, and making sure it answers as our
// own server (the health proof) before a link is signed for it.
//
// The tunnel's current address and the stored setting public_download_url are tried in
// this order (each trimmed, normalised, repeats and unusable ones skipped: loopback,
// localtunnel, no http(s) scheme); the first whose health check proves our server is the
// answer. A stored address that fails is forgotten. When none passes but our server
// answers on loopback, the tunnel's (else the stored) address is used as it is, unless
// something else answered there (a server without our proof is never used); otherwise
// the tunnel is watched once a second for up to 10 seconds. Network requests and
// waiting: the caller holds no database lock.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "delivery/health.hpp"
#include "records/app_settings.hpp"

namespace velmora::delivery {

inline constexpr std::string_view kTunnelClosed =
    "Müşteri bağlantısı kapalı: tünel çalışmıyor. Üst çubuktan bağlantıyı başlatın.";
inline constexpr std::string_view kTunnelNotReady =
    "Müşteri bağlantısı henüz hazır değil. Üst çubukta yeşil «Hazır» görünene kadar bekleyin.";
inline constexpr std::string_view kBoreBlocked =
    "bore bu internet ağında açılmıyor (ISS yönlendirmesi). Uygulamayı yeniden başlatın veya "
    "Ayarlar → Cloudflare kullanın.";
inline constexpr std::string_view kPublicUnreachable =
    "Müşteri linki şu an ulaşılamıyor. İnternet bağlantınızı kontrol edin; Cloudflare tüneli kurun.";

// What resolve_public_link reads of the tunnel at one moment.
struct TunnelView {
  bool running = false;
  bool ready = false;
  std::optional<std::string> url;
  bool bore_blocked = false;
};

// Everything the resolution touches, so that it can be tried without a network.
struct PublicLinkWorld {
  std::function<TunnelView()> tunnel;
  std::function<HealthProbe(std::string_view base)> public_health;  // who answers there
  std::function<bool()> local_health;                         // our server on loopback
  std::function<void()> forget_stored_address;                // takes the database lock
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<std::chrono::steady_clock::time_point()> now;  // bounds the wait to 10 s
};

[[nodiscard]] Result<std::string> resolve_public_link(const PublicLinkWorld& world,
                                                      const records::AppSettings& settings);

// The running program's world (the tunnel's state, the real checks) is put together by
// the tunnel library, which builds on this one: tunnel/public_base_world.hpp.

}  // namespace velmora::delivery
