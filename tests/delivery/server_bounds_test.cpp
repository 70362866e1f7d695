// What one client can take from the download server: request heads bounded in size and
// time, more connections than any studio meets without /health waiting, form bodies
// bounded. Raw sockets on loopback, every wait bounded.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "delivery/server_context.hpp"

namespace velmora::delivery {
namespace {

using namespace std::chrono_literals;

class Socket {
 public:
  explicit Socket(std::uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Socket() { close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&& o) noexcept : fd_(std::exchange(o.fd_, -1)), connected_(o.connected_) {}

  [[nodiscard]] bool connected() const { return connected_; }
  bool send_text(std::string_view s) { return ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size()); }
  // What arrives within `wait` (until the peer closes, the wait ends or what came ends
  // with `until`).
  std::string receive(std::chrono::milliseconds wait, std::string_view until = {}) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left <= 0ms) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[4096];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      got.append(buf, static_cast<std::size_t>(n));
      if (!until.empty() && got.ends_with(until)) break;
    }
    return got;
  }
  // What one read gives once something arrives within `wait`.
  std::string receive_once(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return {};
    char buf[8192];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }
  // True once the server has closed its side (read gives the end of the stream or an error).
  bool closed_by_peer() {
    if (closed_) return true;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    char buf[256];
    const ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    closed_ = n <= 0;
    return closed_;
  }

 private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
};

class ServerBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineLimits limits;
    limits.request_deadline = 1000ms;
    limits.max_body = 4096;
    auto server = spawn_download_server("sır", 0, "127.0.0.1", limits);
    ASSERT_TRUE(server) << server.error().message;
    server_ = *server;
  }
  void TearDown() override { stop_download_server(*server_); }
  std::uint16_t port() const { return server_->port(); }

  // "/health" on a fresh connection: the head of its answer within `wait`.
  std::string health(std::chrono::milliseconds wait = 2000ms) {
    Socket s(port());
    s.send_text("GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    return s.receive(wait);
  }

  std::shared_ptr<DownloadServerHandle> server_;
};

TEST_F(ServerBounds, AHugeHeadIsRefusedWith431) {
  Socket s(port());
  ASSERT_TRUE(s.connected());
  s.send_text("GET /health HTTP/1.1\r\nHost: x\r\nX-Flood: " + std::string(200 * 1024, 'a') + "\r\n\r\n");
  const std::string answer = s.receive(3000ms);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 431")) << answer.substr(0, 80);
  EXPECT_NE(health().find("Velmora OK"), std::string::npos);
}

TEST_F(ServerBounds, TricklingHeadsAreCutAtTheDeadlineWhileHealthAnswers) {
  // More slow clients than a server with a thread per connection could hold, each sending a
  // line now and then: every one of them is closed once its head is overdue, whatever
  // trickles in.
  std::vector<Socket> slow;
  for (int i = 0; i < 600; ++i) {
    slow.emplace_back(port());
    ASSERT_TRUE(slow.back().connected()) << i;
    slow.back().send_text("GET /health HTTP/1.1\r\nHost: x\r\n");
  }
  EXPECT_TRUE(health(1000ms).starts_with("HTTP/1.1 200")) << "health while 600 heads trickle";
  bool all_closed = false;
  for (int round = 0; round < 40 && !all_closed; ++round) {  // 4 s at most
    std::this_thread::sleep_for(100ms);
    all_closed = true;
    for (Socket& s : slow) {
      if (s.closed_by_peer()) continue;
      all_closed = false;
      s.send_text("X-Slow: 1\r\n");
    }
  }
  EXPECT_TRUE(all_closed) << "a trickling head outlived its deadline";
  EXPECT_NE(health().find("Velmora OK"), std::string::npos);
}

TEST_F(ServerBounds, AKeptAliveConnectionAnswersEachRequestWhole) {
  Socket s(port());
  ASSERT_TRUE(s.connected());
  // Head and body leave in one write: the first read holds the whole answer. Written
  // apart, the body waits behind the unacknowledged head (Nagle) for the client's
  // delayed ACK, some 40 ms per answer on a kept-alive connection.
  for (int i = 0; i < 5; ++i) {
    s.send_text("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
    const std::string answer = s.receive_once(1000ms);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << i;
    EXPECT_TRUE(answer.ends_with("Velmora OK")) << i << ": " << answer;
  }
}

TEST_F(ServerBounds, AFormBodyAboveTheBoundGets413InTurkish) {
  Socket s(port());
  const std::string body = "t=x&otp=" + std::string(8000, '1');
  s.send_text("POST /dogrula HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n" + body);
  const std::string answer = s.receive(3000ms);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer.substr(0, 80);
  EXPECT_NE(answer.find("Bu istek yanıtlanamadı."), std::string::npos);
}

TEST_F(ServerBounds, UnknownPathsGetTheTurkishPage) {
  Socket s(port());
  s.send_text("GET /yok HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const std::string answer = s.receive(3000ms);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 404")) << answer.substr(0, 80);
  EXPECT_NE(answer.find("Aradığınız sayfa bulunamadı."), std::string::npos);
}

}  // namespace
}  // namespace velmora::delivery
