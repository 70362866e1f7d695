#include "tunnel/public_check.hpp"

#include <fmt/format.h>

#include "core/url.hpp"
#include "delivery/health.hpp"
#include "links/public_address.hpp"
#include "tunnel/http_get.hpp"

namespace velmora::tunnel {

bool check_public_url_health(std::string_view base, std::string_view secret,
                             std::chrono::milliseconds timeout) {
  return delivery::check_health_with_proof(base, secret, timeout);
}

bool is_isp_block_page(std::string_view address, std::chrono::milliseconds timeout) {
  auto page = http_get({.url = std::string(address), .timeout = timeout});
  return page && links::looks_like_block_page(page->body);
}

Probe probe_public_address(std::string_view address, std::string_view secret) {
  const std::string base = links::customer_bore_url(address);
  if (check_public_url_health(base, secret)) return Probe::ours;
  if (links::is_bore_relay_url(base) && is_isp_block_page(base)) return Probe::blocked;
  return Probe::failed;
}

bool probe_public_link(std::string_view address, std::string_view secret) {
  return probe_public_address(address, secret) == Probe::ours;
}

bool adopt_stored_public_url(TunnelState& tunnel, std::string_view address,
                             std::string_view secret, const AppEvents& app) {
  const std::string url = normalize_public_base_url(address);
  if (url.empty() || !links::is_customer_suitable_url(url)) return false;
  const Probe probe = probe_public_address(url, secret);
  if (probe == Probe::blocked) tunnel.bore_blocked = true;
  if (probe != Probe::ours) {
    fmt::print(stderr, "Önbellekteki tünel adresi çevrimdışı, yok sayılıyor: {}\n", url);
    return false;
  }
  tunnel.update([&](TunnelStatus& status) {
    status.url = url;
    status.running = true;
    status.ready = true;
    status.error.reset();
    status.message = std::string(kReadyMessage);
  });
  tunnel.ready = true;
  emit_tunnel_status(tunnel, app);
  return true;
}

}  // namespace velmora::tunnel
