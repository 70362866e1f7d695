// The download server when its port is taken at start-up: the program runs without it,
// the tunnel bar says so, and the port is tried again every 30 seconds. The tunnel waits
// (and with it every customer link and delivery) until the server listens.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/app_state.hpp"
#include "tunnel/tunnel_state.hpp"

namespace velmora::app {

struct ServerStart {
  std::uint16_t port = 0;
  std::chrono::milliseconds retry_every{30000};
};

// True when another program already listens on `port` of this machine.
[[nodiscard]] bool port_taken(std::uint16_t port);

// "İndirme sunucusu başlatılamadı: 19847 portu başka bir program tarafından kullanılıyor"
[[nodiscard]] std::string port_taken_message(std::uint16_t port);

// The status while the server is missing: not running, not ready, the message of
// port_taken_message as error and message; the event sent.
void show_server_missing(const AppState& state, const tunnel::AppEvents& app, std::uint16_t port);

// Hands the server the shared state and the verification form's work.
void serve_app_state(delivery::DownloadServerHandle& server, const AppState& state);

// Tries the port every `retry_every` while the program runs. Once the server listens, it
// joins the shared state (every copy sees it), gets the state installed, the tunnel its
// environment, and the bar its first message again. True then; false when the program
// ends first. At once true when the state has its server already.
bool wait_for_download_server(const AppState& state, const ServerStart& start,
                              const tunnel::AppEvents& app);

}  // namespace velmora::app
