// A studio for the conversation tests: the delivery studio (real database, indexed
// weddings with real files, our download server on 127.0.0.2 reported by the tunnel as
// the public address), the SMTP peer with the test CA, a fake WhatsApp relay in the test
// process (cpp-httplib), the command dispatcher on a test clock, and the verification
// form wired to the same clock.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "commands/dispatcher.hpp"
#include "commands/invoke_helper.hpp"
#include "delivery/delivery_fixture.hpp"
#include "delivery/links.hpp"
#include "peers/peer_process.hpp"
#include "verification/web_verification.hpp"

namespace velmora::test {

// The relay's send endpoint: records every request; answers `status` after `delay`.
class FakeRelay {
 public:
  struct Request {
    std::string api_key;
    std::string body;
    nlohmann::json json;
  };

  FakeRelay() {
    server_.Post("/api/whatsapp/send", [this](const httplib::Request& req, httplib::Response& res) {
      std::chrono::milliseconds wait;
      int status;
      {
        std::unique_lock lock(mutex_);
        requests_.push_back({req.get_header_value("x-api-key"), req.body, nlohmann::json::parse(req.body, nullptr, false)});
        arrived_.notify_all();
        released_.wait_for(lock, std::chrono::seconds(30), [&] { return !held_; });
        wait = delay_;
        status = status_;
      }
      std::this_thread::sleep_for(wait);
      res.status = status;
      res.set_content(status == 200 ? "{\"ok\":true}" : std::string(400, 'x'), "application/json");
    });
    server_.Get("/moved/api/whatsapp/send", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/api/whatsapp/send");
    });
    server_.Post("/moved/api/whatsapp/send", [](const httplib::Request&, httplib::Response& res) {
      res.status = 307;
      res.set_header("Location", "/api/whatsapp/send");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~FakeRelay() {
    release();
    server_.stop();
    thread_.join();
  }

  [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Sends wait (up to 30 s) until released.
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
  bool wait_for_requests(std::size_t n) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return requests_.size() >= n; });
  }
  void answer(int status, std::chrono::milliseconds delay = {}) {
    std::lock_guard lock(mutex_);
    status_ = status;
    delay_ = delay;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_, released_;
  bool held_ = false;
  std::vector<Request> requests_;
  int status_ = 200;
  std::chrono::milliseconds delay_{0};
};

class ConversationStudio : public DeliveryStudio {
 protected:
  std::string bind_address() const override { return "127.0.0.2"; }

  static void SetUpTestSuite() {
    pki_ = new TempDir;
    make_test_pki(pki_->path);
  }
  static void TearDownTestSuite() {
    delete pki_;
    pki_ = nullptr;
  }

  void SetUp() override {
    DeliveryStudio::SetUp();
    public_address(true);
    ASSERT_TRUE(smtp.ready());
    sql(fmt::format("INSERT INTO settings (key, value) VALUES ('smtp_host', '127.0.0.1'), ('smtp_port', '{}'),"
                    "('smtp_user', 'u'), ('smtp_password', 'p'), ('smtp_from', 'studio@example.test'),"
                    "('photographer_name', 'Foto Ayna'), ('relay_url', '{}/ '), ('relay_api_key', 'anahtar'),"
                    "('whatsapp_phone_id', 'pid'), ('whatsapp_token', 'tok')",
                    smtp.port("starttls"), relay.url()));
    state.download_server->set_web_verification(
        [this](const AppState& s, std::string_view id, std::string_view code, const std::optional<std::string>& phone) {
          return verification::complete_web_verification(s, id, code, phone, clock);
        });
    handler = commands::command_dispatcher(commands::CommandDispatcher({.runtime = std::make_shared<commands::Runtime>(4, 8),
                                                                        .state = state,
                                                                        .data_dir = dir.path / "Velmora",
                                                                        .clock = &clock}));
  }

  // The tunnel reports our server as the public address, or is closed.
  void public_address(bool open) {
    state.tunnel->update([&](records::TunnelStatus& s) {
      s.running = s.ready = open;
      s.url = open ? std::optional<std::string>(base) : std::nullopt;
      s.message = open ? "Hazır — müşteri linkleri çalışır" : "";
    });
  }

  // One customer message through the command.
  nlohmann::json say(const std::string& channel, const std::string& sender, const std::string& content) {
    const std::string answer = commands::testing::invoke(
        handler, "process_inbound_message",
        nlohmann::json{{"channel", channel}, {"senderId", sender}, {"content", content}}.dump());
    return nlohmann::json::parse(answer);
  }

  // The verification form posted as a browser would.
  std::string post_form(const std::string& link, const std::string& otp, const std::string& phone) {
    const std::string token = *delivery::query_param(link, "t");
    httplib::Client client("127.0.0.2", state.download_server->port());
    auto res = client.Post("/dogrula", httplib::Params{{"t", token}, {"otp", otp}, {"phone", phone}});
    return res ? res->body : std::string();
  }

  std::vector<nlohmann::json> mails() {
    std::vector<std::filesystem::path> files;
    if (std::filesystem::exists(inbox))
      for (const auto& e : std::filesystem::directory_iterator(inbox))
        if (e.path().extension() == ".eml") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<nlohmann::json> out;
    for (const auto& f : files) out.push_back(nlohmann::json::parse(read_mail_json(f)));
    return out;
  }

  // The code and the form's link of the newest code e-mail.
  static std::string code_in(const nlohmann::json& mail) {
    const std::string body = mail["body"];
    const std::string head = "doğrulama kodunuz:\n\n  ";
    const auto at = body.find(head);
    return at == std::string::npos ? std::string() : body.substr(at + head.size(), 6);
  }
  static std::string link_in(const nlohmann::json& mail) {
    const std::string body = mail["body"];
    const std::string head = "Doğrulama sayfası:\n";
    const auto at = body.find(head);
    if (at == std::string::npos) return {};
    const auto from = at + head.size();
    return body.substr(from, body.find('\n', from) - from);
  }

  std::string text(const std::string& query) {
    auto db = state.db->lock();
    return db->query_row(query, [](const db::Statement& s) { return s.column_text(0); }).value_or("<none>");
  }

  static TempDir* pki_;
  ScopedEnv ca{"VELMORA_TEST_CA_FILE", (pki_->path / "ca.pem").string()};
  std::filesystem::path inbox = dir.path / "inbox";
  PeerProcess smtp{smtp_peer_argv(pki_->path, inbox)};
  FakeRelay relay;
  TestClock clock{std::chrono::system_clock::now()};
  commands::InvokeHandler handler;
};
inline TempDir* ConversationStudio::pki_ = nullptr;

}  // namespace velmora::test
