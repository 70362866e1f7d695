#include "delivery/public_base.hpp"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/url.hpp"
#include "db/db_handle.hpp"
#include "db/settings.hpp"
#include "delivery/download_server.hpp"
#include "delivery/health.hpp"
#include "text/unicode.hpp"
#include "links/public_address.hpp"
// The tunnel's state is read through its header alone (status() and the flags are
// inline): the delivery library does not link the tunnel, which builds on it.
#include "tunnel/tunnel_state.hpp"

namespace velmora::delivery {

namespace {

using namespace std::chrono_literals;

bool usable(std::string_view address) {
  if (text::contains(address, "localhost") || text::contains(address, "127.0.0.1")) return false;
  const std::string lower = text::to_lower(address);
  for (std::string_view host : links::kLocaltunnelHosts)
    if (text::contains(lower, host)) return false;
  return lower.starts_with("https://") || lower.starts_with("http://");
}

// The address normalised, when it holds no "localhost" and no foreign server answered there.
std::optional<std::string> fallback(const std::optional<std::string>& address,
                                    const std::vector<std::string>& foreign) {
  if (!address) return std::nullopt;
  std::string normalized = normalize_public_base_url(*address);
  if (normalized.empty() || text::contains(normalized, "localhost") ||
      std::find(foreign.begin(), foreign.end(), normalized) != foreign.end())
    return std::nullopt;
  return normalized;
}

}  // namespace

Result<std::string> resolve_public_link(const PublicLinkWorld& world,
                                        const records::AppSettings& settings) {
  TunnelView tunnel = world.tunnel();
  if (!tunnel.running && !tunnel.ready) return fail(std::string(kTunnelClosed));

  const std::string stored = normalize_public_base_url(settings.public_download_url);
  std::vector<std::string> candidates;
  for (const std::optional<std::string>& raw :
       {tunnel.url, std::optional<std::string>(settings.public_download_url)}) {
    if (!raw || text::is_blank(*raw)) continue;
    std::string c = normalize_public_base_url(text::trim(*raw));
    if (c.empty() || !usable(c) || std::find(candidates.begin(), candidates.end(), c) != candidates.end())
      continue;
    candidates.push_back(std::move(c));
  }
  std::vector<std::string> foreign;  // answered, but not as our server
  for (const std::string& c : candidates) {
    const HealthProbe probe = world.public_health(c);
    if (probe == HealthProbe::ours) return c;
    if (probe == HealthProbe::foreign) foreign.push_back(c);
    std::fprintf(stderr, "Müşteri linki sağlık kontrolünden geçmedi: %s\n", c.c_str());
    if (c == stored) world.forget_stored_address();
  }

  if (world.local_health()) {
    if (auto address = fallback(tunnel.url, foreign)) return *address;
    if (auto address = fallback(settings.public_download_url, foreign)) return *address;
  }

  const auto deadline = world.now() + 10s;
  while (world.now() < deadline) {
    world.sleep(1s);
    tunnel = world.tunnel();
    if (!tunnel.running && !tunnel.ready) return fail(std::string(kTunnelClosed));
    auto address = fallback(tunnel.url, foreign);
    if (!address) continue;
    if (tunnel.ready) return *address;
    const HealthProbe probe = world.public_health(*address);
    if (probe == HealthProbe::ours) return *address;
    if (probe == HealthProbe::foreign) foreign.push_back(*address);
  }
  if (!tunnel.ready) return fail(std::string(kTunnelNotReady));
  if (tunnel.bore_blocked) return fail(std::string(kBoreBlocked));
  return fail(std::string(kPublicUnreachable));
}

PublicLinkWorld public_link_world(const AppState& state) {
  PublicLinkWorld world;
  world.tunnel = [tunnel = state.tunnel] {
    TunnelView view;
    if (!tunnel) return view;
    const auto status = tunnel->status();
    view.running = status.running;
    view.ready = status.ready;
    view.url = status.url;
    view.bore_blocked = tunnel->bore_blocked.load();
    return view;
  };
  world.public_health = [secret = state.download_secret](std::string_view base) {
    return probe_health(base, secret, 8s);
  };
  const std::uint16_t port = state.download_server ? state.download_server->port() : 0;
  world.local_health = [port, secret = state.download_secret] {
    return port != 0 && check_health_with_proof("http://127.0.0.1:" + std::to_string(port), secret, 4s);
  };
  world.forget_stored_address = [db = state.db] {
    auto guard = db->lock();
    (void)db::set_setting(guard.conn(), "public_download_url", "");
  };
  world.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  world.now = [] { return std::chrono::steady_clock::now(); };
  return world;
}

Result<std::string> resolve_public_link(const AppState& state, const records::AppSettings& settings) {
  return resolve_public_link(public_link_world(state), settings);
}

}  // namespace velmora::delivery
