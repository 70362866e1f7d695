// `velmora --headless` on a prepared data folder answers customers in its first mail
// poller cycle: a customer's mail in Dovecot is read, handed to the conversation engine
// and answered through the SMTP peer (then marked read and recorded), and a WhatsApp job
// waiting at a fake relay is answered through the relay and completed with that reply.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/program.hpp"
#include "db/database.hpp"
#include "db/settings.hpp"
#include "db/test_support.hpp"
#include "peers/fake_relay.hpp"
#include "peers/imap_peer.hpp"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The SMTP peer's stored mails in `dir`, decoded.
std::vector<nlohmann::json> peer_mails(const fs::path& dir) {
  std::vector<nlohmann::json> out;
  for (const auto& text : read_stored_mails(dir)) out.push_back(nlohmann::json::parse(text));
  return out;
}

TEST(HeadlessPoll, TheFirstCycleAnswersTheMailAndTheRelayJob) {
  TempDir dir;
  chmod(dir.path.c_str(), 0711);  // Dovecot's mail process runs as nobody
  const fs::path pki = dir.path / "pki";
  make_test_pki(pki);
  ImapPeer imap(dir.path / "imap", pki);
  add_mail(imap.maildir(), 1,
           "From: Ayşe <ayse@musteri.test>\r\nSubject: Fotoğraflar\r\nMessage-ID: <h1@m>\r\n\r\nHazır mı?\r\n",
           std::chrono::system_clock::now() - 24h, false);
  ASSERT_TRUE(imap.process.ready());
  const fs::path mails = dir.path / "mails";
  PeerProcess smtp(smtp_peer_argv(pki, mails));
  ASSERT_TRUE(smtp.ready());
  FakeRelay relay(pki);
  relay.script("GET /api/client/jobs",
               {{200, nlohmann::json{{"jobs", {{{"id", "is-1"}, {"sender_id", "905551112233"}, {"content", "Merhaba"}}}}}.dump()},
                {200, R"({"jobs":[]})"}});

  const fs::path data = dir.path / "data" / "Velmora";
  fs::create_directories(data);
  {
    auto conn = db::open_database(data / "velmora.db");
    ASSERT_TRUE(conn) << conn.error().message;
    for (auto [k, v] : std::initializer_list<std::pair<std::string_view, std::string>>{
             {"imap_host", "127.0.0.1"}, {"imap_port", std::to_string(imap.port())}, {"imap_user", "u"},
             {"imap_password", "p"}, {"smtp_host", "127.0.0.1"}, {"smtp_port", std::to_string(smtp.port("starttls"))},
             {"smtp_user", "u"}, {"smtp_password", "p"}, {"smtp_from", "studio@example.test"},
             {"relay_url", relay.base()}, {"relay_api_key", "anahtar"}, {"whatsapp_phone_id", "telefon"},
             {"whatsapp_token", "jeton"}})
      ASSERT_TRUE(db::set_setting(*conn, k, v));
  }
  Program program(dir.path, {"--headless", "--download-port", "0"},
                  {"XDG_DATA_HOME=" + (dir.path / "data").string(), "HOME=" + dir.path.string(), "PATH=/nonexistent",
                   "VELMORA_TEST_CA_FILE=" + (pki / "ca.pem").string()});

  // The mail: one answer to its sender through the SMTP peer.
  ASSERT_TRUE(eventually([&] { return !peer_mails(mails).empty(); }, 30s)) << program.stderr_text();
  // The job: answered through the relay, then completed with the same reply.
  const auto completion = [&]() -> std::optional<FakeRelay::Request> {
    for (const auto& r : relay.requests())
      if (r.target == "/api/client/jobs/is-1/complete") return r;  // "-" is no reserved character
    return std::nullopt;
  };
  ASSERT_TRUE(eventually([&] { return completion().has_value(); }, 20s)) << program.stderr_text();
  std::optional<std::string> stamp;
  ASSERT_TRUE(eventually([&] {  // the poll's stamp comes after the last completion
    if (auto conn = db::open_database(data / "velmora.db")) stamp = db::get_setting(*conn, "whatsapp_last_poll_ok");
    return stamp.has_value();
  }, 5s));
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait(5s), 0) << program.stderr_text();

  const auto sent = peer_mails(mails);
  ASSERT_EQ(sent.size(), 1u) << program.stderr_text();
  EXPECT_EQ(sent[0]["to"], "ayse@musteri.test");
  EXPECT_EQ(sent[0]["subject"], "Velmora");
  EXPECT_NE(imap_flags(imap, pki / "ca.pem").find("UID 1 FLAGS (\\Seen)"), std::string::npos)
      << "an answered mail is marked read";

  std::vector<FakeRelay::Request> sends;
  for (const auto& r : relay.requests())
    if (r.target == "/api/whatsapp/send") sends.push_back(r);
  ASSERT_EQ(sends.size(), 1u);
  const auto send = nlohmann::json::parse(sends[0].body);
  EXPECT_EQ(send["to"], "905551112233");
  const std::string reply = nlohmann::json::parse(completion()->body)["reply"];
  EXPECT_EQ(send["message"], reply);
  EXPECT_NE(reply, "Üzgünüz, mesajınız işlenirken bir sorun oluştu. Lütfen tekrar deneyin.");

  // Both conversations are stored: each message in, each reply out, the mail recorded.
  auto conn = db::open_database(data / "velmora.db");
  ASSERT_TRUE(conn);
  const auto text = [&](const std::string& sql) {
    return conn->query_row(sql, [](const db::Statement& s) { return s.column_text(0); }).value_or(std::string());
  };
  EXPECT_EQ(text("SELECT m.content FROM messages m JOIN message_sessions s ON s.id = m.session_id "
                 "WHERE s.channel = 'email' AND s.sender_id = 'ayse@musteri.test' AND m.direction = 'inbound'"),
            "Fotoğraflar\nHazır mı?");
  const std::string mail_reply = text(
      "SELECT m.content FROM messages m JOIN message_sessions s ON s.id = m.session_id "
      "WHERE s.channel = 'email' AND m.direction = 'outbound'");
  EXPECT_FALSE(mail_reply.empty());
  EXPECT_NE(std::string(sent[0]["body"]).find(mail_reply.substr(0, mail_reply.find('\n'))), std::string::npos)
      << sent[0]["body"];
  EXPECT_EQ(text("SELECT m.content FROM messages m JOIN message_sessions s ON s.id = m.session_id "
                 "WHERE s.channel = 'whatsapp' AND m.direction = 'outbound'"),
            reply);
  EXPECT_EQ(text("SELECT message_id FROM processed_mail_ids"), "<h1@m>");
  EXPECT_EQ(db::get_setting(*conn, "relay_client_id"), "istemci-1");
}

}  // namespace
}  // namespace velmora::test
