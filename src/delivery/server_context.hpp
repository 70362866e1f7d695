// What the download server's request handlers share: the secret, the state slot, the
// port, the stop flag, the background package builds, the verification handler and the
// httplib server itself. Private to src/delivery/.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/app_state.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "delivery/download_server.hpp"
#include "delivery/package_builds.hpp"

namespace velmora::delivery {

class ServerContext {
 public:
  explicit ServerContext(std::string secret) : secret_(std::move(secret)) {}

  [[nodiscard]] const std::string& secret() const { return secret_; }
  [[nodiscard]] std::uint16_t port() const { return port_; }
  void set_port(std::uint16_t port) { port_ = port; }

  [[nodiscard]] std::optional<AppState> state() const {
    std::lock_guard lock(mutex_);
    return state_;
  }
  void install_state(AppState state);

  [[nodiscard]] WebVerification web_verification() const {
    std::lock_guard lock(mutex_);
    return web_verification_;
  }
  void set_web_verification(WebVerification handler) {
    std::lock_guard lock(mutex_);
    web_verification_ = std::move(handler);
  }

  // A read-only connection of the request's own to the database of the installed state:
  // a download never waits for the shared connection's lock.
  [[nodiscard]] Result<db::Connection> open_reader() const;

  [[nodiscard]] const std::shared_ptr<PackageBuilds>& builds() const { return builds_; }

  [[nodiscard]] const std::atomic<bool>& stopping() const { return stopping_; }
  void stop() {
    if (!stopping_.exchange(true)) {
      builds_->stop();
      server.stop();
    }
  }

  httplib::Server server;

 private:
  const std::string secret_;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::optional<AppState> state_;
  std::string database_file_;
  WebVerification web_verification_;
  std::shared_ptr<PackageBuilds> builds_ = PackageBuilds::create();
  std::atomic<bool> stopping_{false};
};

// Registers every route of the download server on context.server.
void register_routes(ServerContext& context);

}  // namespace velmora::delivery
