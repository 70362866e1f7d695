/*
 * Chooses the public address in three stages: probing the candidates, falling back on a healthy
 * local server, then watching the tunnel. The list of foreign addresses grows through the stages
 * and vetoes each fallback, so an address where another server answered is not handed out later in
 * the same call. Clock, sleep, probes and tunnel state all come through PublicLinkWorld.
 */
#include "delivery/public_base.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/url.hpp"
#include "delivery/health.hpp"
#include "text/unicode.hpp"
#include "links/public_address.hpp"

namespace velmora::delivery {

namespace {

using namespace std::chrono_literals;

// Matches by substring over the whole address, not the host alone.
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
  // Plain equality is enough: the addresses in `foreign` went through the same normalisation.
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
  // The tunnel's address comes first, so it wins when both pass; if both normalise to the same
  // text it is probed once.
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
    // `settings` is the caller's copy and keeps the address, so the loopback fallback below can
    // still use it unless it proved foreign.
    if (c == stored) world.forget_stored_address();
  }

  if (world.local_health()) {
    if (auto address = fallback(tunnel.url, foreign)) return *address;
    if (auto address = fallback(settings.public_download_url, foreign)) return *address;
  }

  // The deadline is checked only between rounds, so a slow probe can carry the wait past 10
  // seconds.
  const auto deadline = world.now() + 10s;
  while (world.now() < deadline) {
    world.sleep(1s);
    tunnel = world.tunnel();
    if (!tunnel.running && !tunnel.ready) return fail(std::string(kTunnelClosed));
    auto address = fallback(tunnel.url, foreign);
    if (!address) continue;
    // A ready tunnel's address is returned without a probe; one that is only running must still
    // prove itself.
    if (tunnel.ready) return *address;
    const HealthProbe probe = world.public_health(*address);
    if (probe == HealthProbe::ours) return *address;
    if (probe == HealthProbe::foreign) foreign.push_back(*address);
  }
  // `tunnel` holds the last snapshot taken in the loop, so the message fits the latest state.
  if (!tunnel.ready) return fail(std::string(kTunnelNotReady));
  if (tunnel.bore_blocked) return fail(std::string(kBoreBlocked));
  return fail(std::string(kPublicUnreachable));
}

}  // namespace velmora::delivery
