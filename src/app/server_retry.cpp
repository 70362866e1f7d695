/*
 * Brings the download server up later when its port was taken at start. The wait loop retries at
 * an interval, and a success fills the server slot, connects the shared state and rebuilds the
 * tunnel environment. Meanwhile the tunnel status carries the failure to the page, and APP_RUNNING
 * ends the wait at shutdown.
 */
#include "app/server_retry.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include "core/running.hpp"
#include "delivery/download_server.hpp"
#include "tunnel/launch.hpp"
#include "verification/web_verification.hpp"

namespace velmora::app {

void serve_app_state(delivery::DownloadServerHandle& server, const AppState& state) {
  delivery::install_download_server_state(server, state);
  server.set_web_verification([](const AppState& s, std::string_view session_id, std::string_view code,
                                 const std::optional<std::string>& phone) {
    return verification::complete_web_verification(s, session_id, code, phone);
  });
}

// Tries a bind of its own and releases it at once, so the answer holds only for that moment. Port
// 0 lets the system choose and cannot be taken.
bool port_taken(std::uint16_t port) {
  if (port == 0) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  // Only EADDRINUSE counts: a port refused for lack of rights answers false. errno is read before
  // close could change it.
  const bool taken = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                     errno == EADDRINUSE;
  ::close(fd);
  return taken;
}

std::string port_taken_message(std::uint16_t port) {
  return fmt::format("İndirme sunucusu başlatılamadı: {} portu başka bir program tarafından kullanılıyor", port);
}

void show_server_missing(const AppState& state, const tunnel::AppEvents& app, std::uint16_t port) {
  const std::string text = port_taken_message(port);
  state.tunnel->update([&](tunnel::TunnelStatus& s) {
    s.running = false;
    s.ready = false;
    s.url.reset();
    s.error = text;
    s.message = text;
  });
  tunnel::emit_tunnel_status(*state.tunnel, app);
}

// True once a server is there, at once if it already was; false only when the program is ending.
bool wait_for_download_server(const AppState& state, const ServerStart& start,
                              const tunnel::AppEvents& app) {
  if (state.download_server) return true;
  show_server_missing(state, app, start.port);
  std::string last_failure;
  while (APP_RUNNING) {
    // The interval is slept in 50 ms slices, about 600 for 30 seconds, so a shutdown is noticed
    // promptly instead of after the full interval.
    for (auto until = std::chrono::steady_clock::now() + start.retry_every;
         APP_RUNNING && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!APP_RUNNING) break;
    auto server = delivery::spawn_download_server(state.download_secret, start.port);
    if (!server) {
      // A taken port was already reported, and a failure equal to the previous one stays silent,
      // so a lasting fault prints one line rather than one per attempt.
      if (server.error().message != last_failure && !port_taken(start.port))
        fmt::print(stderr, "{}\n", server.error().message);
      last_failure = server.error().message;
      continue;
    }
    // The slot is filled first, so the environment below is built from a state that has its
    // server.
    state.download_server.fill(*server);
    serve_app_state(**server, state);
    state.tunnel->set_environment(
        std::make_shared<const tunnel::TunnelEnvironment>(tunnel::default_environment(state)));
    fmt::print(stderr, "İndirme sunucusu dinliyor: port {}\n", (*server)->port());
    state.tunnel->update([](tunnel::TunnelStatus& s) {
      s.error.reset();
      s.message = std::string(tunnel::kStartingMessage);
    });
    tunnel::emit_tunnel_status(*state.tunnel, app);
    return true;
  }
  return false;
}

}  // namespace velmora::app
