// What the download server's request handlers share: the secret, the state slot, the
// port, the stop flag and the httplib server itself. Private to src/delivery/.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/app_state.hpp"

namespace velmora::delivery {

class ServerContext {
 public:
  explicit ServerContext(std::string secret) : secret_(std::move(secret)) {}

  [[nodiscard]] const std::string& secret() const { return secret_; }
  [[nodiscard]] std::uint16_t port() const { return port_; }
  void set_port(std::uint16_t port) { port_ = port; }

  [[nodiscard]] std::optional<AppState> state() const {
    std::lock_guard lock(state_mutex_);
    return state_;
  }
  void install_state(AppState state) {
    std::lock_guard lock(state_mutex_);
    state_ = std::move(state);
  }

  [[nodiscard]] bool stopping() const { return stopping_.load(); }
  void stop() {
    if (!stopping_.exchange(true)) server.stop();
  }

  httplib::Server server;

 private:
  const std::string secret_;
  std::uint16_t port_ = 0;
  mutable std::mutex state_mutex_;
  std::optional<AppState> state_;
  std::atomic<bool> stopping_{false};
};

// Registers every route of the download server on context.server.
void register_routes(ServerContext& context);

}  // namespace velmora::delivery
