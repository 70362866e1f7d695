// A fake WhatsApp relay for the relay tests: cpp-httplib on 127.0.0.1, HTTPS with the
// throw-away test CA (or plain HTTP). It records every request (method, raw target as
// sent, the "x-api-key" header when present, body) and answers from a script per route
// ("METHOD /raw/path", the target without its query): a queue of answers, the last one
// repeated once the queue runs dry. Unscripted routes answer a registration with the id
// "istemci-1", the job list with no jobs, anything else with 200 and "{}". While held, a
// request is recorded and then waits (up to 30 s) until released.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test {

class FakeRelay {
 public:
  struct Answer {
    int status = 200;
    std::string body = "{}";
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};
  };
  struct Request {
    std::string method, target, body;
    std::optional<std::string> api_key;
  };

  explicit FakeRelay(const std::filesystem::path& pki, bool tls = true)
      : server_(tls ? std::unique_ptr<httplib::Server>(std::make_unique<httplib::SSLServer>(
                          (pki / "server-chain.pem").c_str(), (pki / "server.key").c_str()))
                    : std::make_unique<httplib::Server>()),
        tls_(tls) {
    const auto handler = [this](const httplib::Request& rq, httplib::Response& rs) { answer(rq, rs); };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake relay could not bind");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeRelay() {
    release();
    server_->stop();
    thread_.join();
  }
  FakeRelay(const FakeRelay&) = delete;
  FakeRelay& operator=(const FakeRelay&) = delete;

  [[nodiscard]] std::string base() const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
  }

  void script(const std::string& route, std::deque<Answer> answers) {
    std::lock_guard lock(mutex_);
    scripts_[route] = std::move(answers);
  }
  void reset() {
    std::lock_guard lock(mutex_);
    scripts_.clear();
    requests_.clear();
  }
  [[nodiscard]] std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    released_.notify_all();
  }
  // Waits (up to 20 s) until `n` requests arrived.
  [[nodiscard]] bool wait_for_requests(std::size_t n) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return requests_.size() >= n; });
  }

 private:
  void answer(const httplib::Request& rq, httplib::Response& rs) {
    const std::string path = rq.target.substr(0, rq.target.find('?'));
    const std::string route = rq.method + " " + path;
    Answer a;
    {
      std::unique_lock lock(mutex_);
      Request r{rq.method, rq.target, rq.body, std::nullopt};
      if (rq.has_header("x-api-key")) r.api_key = rq.get_header_value("x-api-key");
      requests_.push_back(std::move(r));
      arrived_.notify_all();
      released_.wait_for(lock, std::chrono::seconds(30), [&] { return !held_; });
      if (auto it = scripts_.find(route); it != scripts_.end() && !it->second.empty()) {
        a = it->second.front();
        if (it->second.size() > 1) it->second.pop_front();
      } else if (route == "POST /api/client/register") {
        a.body = R"({"client_id":"istemci-1"})";
      } else if (route == "GET /api/client/jobs") {
        a.body = R"({"jobs":[]})";
      }
    }
    std::this_thread::sleep_for(a.delay);
    rs.status = a.status;
    for (const auto& [k, v] : a.headers) rs.set_header(k, v);
    rs.set_content(a.body, "application/json");
  }

  std::unique_ptr<httplib::Server> server_;
  bool tls_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable arrived_, released_;
  bool held_ = false;
  std::map<std::string, std::deque<Answer>> scripts_;
  std::vector<Request> requests_;
};

}  // namespace velmora::test
