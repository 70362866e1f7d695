#include "tunnel/public_base_world.hpp"

#include <chrono>
#include <thread>

#include "db/db_handle.hpp"
#include "db/settings.hpp"
#include "delivery/download_server.hpp"
#include "delivery/health.hpp"
#include "tunnel/tunnel_state.hpp"

namespace velmora::tunnel {

using namespace std::chrono_literals;

delivery::PublicLinkWorld public_link_world(const AppState& state) {
  delivery::PublicLinkWorld world;
  world.tunnel = [tunnel = state.tunnel] {
    delivery::TunnelView view;
    if (!tunnel) return view;
    const auto status = tunnel->status();
    view.running = status.running;
    view.ready = status.ready;
    view.url = status.url;
    view.bore_blocked = tunnel->bore_blocked.load();
    return view;
  };
  world.public_health = [secret = state.download_secret](std::string_view base) {
    return delivery::probe_health(base, secret, 8s);
  };
  const std::uint16_t port = state.download_server ? state.download_server->port() : 0;
  world.local_health = [port, secret = state.download_secret] {
    return port != 0 &&
           delivery::check_health_with_proof("http://127.0.0.1:" + std::to_string(port), secret, 4s);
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
  return delivery::resolve_public_link(public_link_world(state), settings);
}

}  // namespace velmora::tunnel
