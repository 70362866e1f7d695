// A fake chat-completion service for the assistant's tests: cpp-httplib's SSLServer on
// 127.0.0.1 with the throw-away test CA, answering the three providers' paths. It records
// every request (path, Authorization header, body) and answers from a script: a queue of
// answers (status, headers, body, delay before the head, or a trickled body), the last one
// repeated once the queue runs dry.
#pragma once

#include <httplib.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::test {

class FakeAi {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds head_delay{0};
    std::chrono::milliseconds trickle{0};  // a pause between each byte of the body
  };
  struct Request {
    std::string path;
    std::string authorization;
    nlohmann::json body;
  };

  // An answer whose first choice says `content`.
  static Answer reply(const std::string& content) {
    return {200, nlohmann::json{{"choices", {{{"message", {{"content", content}}}}}}}.dump(), {}, {}, {}};
  }

  explicit FakeAi(const std::filesystem::path& pki)
      : server_((pki / "server-chain.pem").c_str(), (pki / "server.key").c_str()) {
    for (const char* path : {"/openai/v1/chat/completions", "/v1beta/openai/chat/completions", "/v1/chat/completions"})
      server_.Post(path, [this](const httplib::Request& rq, httplib::Response& rs) { answer(rq, rs); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake AI could not bind");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeAi() {
    server_.stop();
    thread_.join();
  }
  FakeAi(const FakeAi&) = delete;
  FakeAi& operator=(const FakeAi&) = delete;

  [[nodiscard]] std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] int port() const { return port_; }

  void script(std::deque<Answer> answers) {
    std::lock_guard lock(mutex_);
    answers_ = std::move(answers);
    requests_.clear();
  }
  [[nodiscard]] std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void answer(const httplib::Request& rq, httplib::Response& rs) {
    Answer a;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back({rq.path, rq.get_header_value("Authorization"), nlohmann::json::parse(rq.body, nullptr, false)});
      if (!answers_.empty()) {
        a = answers_.front();
        if (answers_.size() > 1) answers_.pop_front();
      } else {
        a = reply("OK");
      }
    }
    std::this_thread::sleep_for(a.head_delay);
    rs.status = a.status;
    for (const auto& [k, v] : a.headers) rs.set_header(k, v);
    if (a.trickle.count() == 0) {
      rs.set_content(a.body, "application/json");
      return;
    }
    rs.set_chunked_content_provider("application/json", [a](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= a.body.size()) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(a.trickle);
      sink.write(a.body.data() + offset, 1);
      return true;
    });
  }

  httplib::SSLServer server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::deque<Answer> answers_;
  std::vector<Request> requests_;
};

}  // namespace velmora::test
