// The public base address for customer links, chosen in the running program's world:
// the tunnel's current state, the health checks (8 s for a public address, 4 s on
// loopback against our own download server) and the settings store, where an address
// that fails is forgotten. The choice itself is delivery::resolve_public_link.
#pragma once

#include <string>

#include "core/app_state.hpp"
#include "core/result.hpp"
#include "delivery/public_base.hpp"
#include "records/app_settings.hpp"

namespace velmora::tunnel {

[[nodiscard]] delivery::PublicLinkWorld public_link_world(const AppState& state);

[[nodiscard]] Result<std::string> resolve_public_link(const AppState& state,
                                                      const records::AppSettings& settings);

}  // namespace velmora::tunnel
