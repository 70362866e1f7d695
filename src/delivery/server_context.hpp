// What the download server's request handlers share: the secret, the state slot, the
// port, the stop flag, the background package builds, the verification handler, the
// routes and the HTTP engine that serves them. Private to src/delivery/.
#pragma once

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
#include "http/http_engine.hpp"
#include "http/reader_pool.hpp"

namespace velmora::delivery {

// The server speaks through the HTTP room's engine, exchange and readers.
using http::EngineLimits;
using http::Handler;
using http::HttpEngine;
using http::InlineCheck;
using http::ReaderLease;
using http::ReaderPool;
using http::Request;
using http::Response;
using http::Route;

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

  // A read-only connection to the database of the installed state, from a small pool:
  // a download never waits for the shared connection's lock. It goes back to the pool
  // when the lease ends.
  [[nodiscard]] Result<ReaderLease> open_reader() const;

  [[nodiscard]] const std::shared_ptr<PackageBuilds>& builds() const { return builds_; }

  void stop();

  // Route registration, before the engine starts.
  void get(std::string path, Handler handler, InlineCheck runs_inline = {}) {
    routes_.push_back({"GET", std::move(path), false, std::move(runs_inline), std::move(handler)});
  }
  void get_prefix(std::string prefix, Handler handler) {
    routes_.push_back({"GET", std::move(prefix), true, {}, std::move(handler)});
  }
  void post(std::string path, Handler handler) {
    routes_.push_back({"POST", std::move(path), false, {}, std::move(handler)});
  }
  [[nodiscard]] std::vector<Route> take_routes() { return std::move(routes_); }
  void set_engine(std::unique_ptr<HttpEngine> engine);

 private:
  const std::string secret_;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::optional<AppState> state_;
  std::string database_file_;
  WebVerification web_verification_;
  std::shared_ptr<PackageBuilds> builds_ = PackageBuilds::create();
  std::atomic<bool> stopping_{false};
  std::vector<Route> routes_;
  std::mutex engine_mutex_;
  std::unique_ptr<HttpEngine> engine_;
  std::shared_ptr<ReaderPool> readers_ = std::make_shared<ReaderPool>();
};

// spawn_download_server with other bounds than the customers' server has (tests).
[[nodiscard]] Result<std::shared_ptr<DownloadServerHandle>> spawn_download_server(
    std::string secret, std::uint16_t port, std::string bind_address, const EngineLimits& limits);

// Registers every route of the download server on the context.
void register_routes(ServerContext& context);

// The page for a status the engine answers by itself (no route, a body too big, ...).
void answer_status(int status, Response& res);

}  // namespace velmora::delivery
