// The HTTP engine under the download server: GNU libmicrohttpd on epoll, a few polling
// threads that carry every connection (an idle or slow one costs memory, not a thread),
// and a small pool of workers for the handlers that read the database.
//
// What one client can take is bounded: a request head gets `head_memory` bytes (more is
// answered 431) and `request_deadline` to arrive in full, however slowly it trickles;
// a form body gets `max_body` bytes (413); at most `max_connections` are open at once,
// and the listen queue holds `backlog` more. Files are answered from their descriptor
// (the kernel's sendfile copies them), streams piece by piece as the socket drains.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "http/http_exchange.hpp"

namespace velmora::http {

struct EngineLimits {
  unsigned max_connections = 4096;
  unsigned backlog = 1024;
  std::size_t head_memory = 32 * 1024;
  std::chrono::milliseconds request_deadline{15000};
  unsigned idle_timeout_seconds = 60;  // no byte moved either way for this long
  std::size_t max_body = 1 << 20;
  unsigned poll_threads = 4;
  unsigned workers = 8;
};

// Whether a request may be answered on the polling thread itself: cheap work that never
// waits for a lock (no database write). Everything else goes to the workers.
using InlineCheck = std::function<bool(const Request&)>;

struct Route {
  std::string method;  // HEAD requests take the GET routes
  std::string path;    // exact, or a prefix when `prefix`
  bool prefix = false;
  InlineCheck runs_inline;  // none: always on a worker
  Handler handler;
};

// Fills the Turkish page for a status the engine answers itself (404, 413, 500).
using StatusPage = std::function<void(int status, Response&)>;

class HttpEngine {
 public:
  // Binds `address`:`port` (0: any free port) and starts serving.
  static Result<std::unique_ptr<HttpEngine>> start(std::vector<Route> routes, StatusPage pages,
                                                   const std::string& address, std::uint16_t port,
                                                   const EngineLimits& limits);
  ~HttpEngine();
  HttpEngine(const HttpEngine&) = delete;
  HttpEngine& operator=(const HttpEngine&) = delete;

  [[nodiscard]] std::uint16_t port() const;
  // Closes the listening socket and every connection; waits only for handlers already
  // running on the workers (so never call it on one: see on_worker_thread). Safe to call
  // more than once.
  void stop();

  // True on a worker thread, inside a handler.
  [[nodiscard]] static bool on_worker_thread();

  struct Impl;

 private:
  explicit HttpEngine(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::http
