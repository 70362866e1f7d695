// A studio for the conversation tests: the delivery studio (real database, indexed
// weddings with real files, our download server on 127.0.0.2 reported by the tunnel as
// the public address), the SMTP peer with the test CA, a fake WhatsApp relay in the test
// process (tests/peers/fake_relay.hpp, plain HTTP), the command dispatcher on a test clock, and the verification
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
#include "peers/fake_relay.hpp"
#include "peers/peer_process.hpp"
#include "verification/web_verification.hpp"

namespace velmora::test {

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
                    smtp.port("starttls"), relay.base()));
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
    std::vector<nlohmann::json> out;
    for (const auto& text : read_stored_mails(inbox)) out.push_back(nlohmann::json::parse(text));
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
  FakeRelay relay{pki_->path, false};
  TestClock clock{std::chrono::system_clock::now()};
  commands::InvokeHandler handler;
};
inline TempDir* ConversationStudio::pki_ = nullptr;

}  // namespace velmora::test
