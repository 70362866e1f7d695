// A studio for the conversation tests: the delivery studio (real database, indexed
// weddings with real files, our download server on 127.0.0.2 reported by the tunnel as
// the public address), the SMTP peer with the test CA, a fake WhatsApp relay in the test
// process (tests/peers/fake_relay.hpp, plain HTTP), the command dispatcher on a test clock, and the verification
// form wired to the same clock; and on top of it two weddings and scripted conversations
// (ScriptedConversation: one Step per customer message, each checked as it is answered).
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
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

  // The peer's mails in the order received, each decoded once (a script per mail).
  std::vector<nlohmann::json> mails() {
    std::vector<std::filesystem::path> files;
    if (std::filesystem::exists(inbox))
      for (const auto& e : std::filesystem::directory_iterator(inbox))
        if (e.path().extension() == ".eml") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<nlohmann::json> out;
    for (const auto& f : files) {
      auto known = decoded_.find(f);
      if (known == decoded_.end()) known = decoded_.emplace(f, nlohmann::json::parse(read_mail_json(f))).first;
      out.push_back(known->second);
    }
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
  std::map<std::filesystem::path, nlohmann::json> decoded_;
};
inline TempDir* ConversationStudio::pki_ = nullptr;

// A message naming the first wedding by date, venue and both names.
inline constexpr std::string_view kFull = "Merhaba, 24 Haziran 2026 Kır Bahçesi düğünümüzün fotoğrafları. Elif Yılmaz ve Can Demir";

// One row of a scripted conversation. In `text`, "{code}" is the newest e-mailed code and
// "{wrong}" a code that is not it.
struct Step {
  std::string_view what;
  std::string channel, sender, text;
  std::chrono::seconds advance{0};
  std::string state;         // the result's state
  std::string reply_starts;  // the reply's first words
  bool wedding = false;      // the result names the wedding
  bool delivery = false;     // the result names a delivery
  int new_mails = 0;         // e-mails the peer received for this step
  std::string mail_to;       // the newest one's recipient
  bool new_session = false;  // another session than the step before
  int relay_sends = 0;       // requests the relay received for this step
};

class ScriptedConversation : public ConversationStudio {
 protected:
  void SetUp() override {
    ConversationStudio::SetUp();
    wedding_id = make_wedding({{"Gelin.jpg", random_bytes(300000, 1)}, {"Klip.mp4", random_bytes(500000, 2)}},
                              "Elif Yılmaz", "Can Demir");
    other_id = make_wedding({{"Nikah.jpg", random_bytes(1000, 3)}}, "Zeynep Kaya", "Mert Aslan", "baska@example.test");
    sql("UPDATE weddings SET date = '2026-07-11', venue = 'Deniz Köşkü' WHERE id = '" + other_id + "'");
  }

  std::string wrong_code(const std::string& right) { return right == "000000" ? "111111" : "000000"; }

  // Runs the steps; answers the results.
  std::vector<nlohmann::json> run(const std::vector<Step>& steps) {
    std::vector<nlohmann::json> results;
    std::string last_session;
    for (const Step& s : steps) {
      SCOPED_TRACE(std::string(s.what));
      clock.advance(s.advance);
      const auto before = mails();
      const std::size_t relay_before = relay.requests().size();
      std::string content = s.text;
      std::string code;
      for (auto m = before.rbegin(); m != before.rend() && code.empty(); ++m) code = code_in(*m);
      if (auto at = content.find("{code}"); at != std::string::npos) content.replace(at, 6, code);
      if (auto at = content.find("{wrong}"); at != std::string::npos) content.replace(at, 7, wrong_code(code));
      const nlohmann::json answer = say(s.channel, s.sender, content);
      EXPECT_TRUE(answer.contains("resolve")) << answer.dump();
      const nlohmann::json r = answer.value("resolve", nlohmann::json::object());
      EXPECT_EQ(r.value("state", ""), s.state) << r.dump();
      EXPECT_TRUE(r.value("reply", "").starts_with(s.reply_starts)) << r.value("reply", "");
      EXPECT_EQ(r["wedding_id"].is_string(), s.wedding) << r.dump();
      if (s.wedding && r["wedding_id"].is_string()) {
        EXPECT_EQ(r["wedding_id"], wedding_id);
      }
      EXPECT_EQ(r["delivery_id"].is_string(), s.delivery) << r.dump();
      EXPECT_TRUE(r.contains("dev_otp") && r["dev_otp"].is_null()) << r.dump();
      const auto after = mails();
      EXPECT_EQ(static_cast<int>(after.size() - before.size()), s.new_mails);
      if (!s.mail_to.empty() && !after.empty()) {
        EXPECT_EQ(after.back()["to"], s.mail_to);
      }
      if (!last_session.empty()) {
        EXPECT_EQ(r.value("session_id", "") != last_session, s.new_session);
      }
      EXPECT_EQ(static_cast<int>(relay.requests().size() - relay_before), s.relay_sends);
      last_session = r.value("session_id", "");
      results.push_back(r);
    }
    return results;
  }

  std::string wedding_id, other_id;
};

}  // namespace velmora::test
