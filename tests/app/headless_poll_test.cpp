// `velmora --headless` on a prepared data folder polls a seeded Dovecot inbox and a fake
// relay in its first cycle: the customer's mail reaches the conversation entry and the
// relay's job is completed. (The conversation itself lands with its own change; until
// then its entry refuses, so the mail stays unread and the job gets the apology.)
#include <gtest/gtest.h>
#include <sys/stat.h>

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

TEST(HeadlessPoll, TheFirstCycleReadsTheInboxAndTheRelayJobs) {
  TempDir dir;
  chmod(dir.path.c_str(), 0711);  // Dovecot's mail process runs as nobody
  make_test_pki(dir.path / "pki");
  ImapPeer imap(dir.path / "imap", dir.path / "pki");
  add_mail(imap.maildir(), 1,
           "From: Ayşe <ayse@musteri.test>\r\nSubject: Fotoğraflar\r\nMessage-ID: <h1@m>\r\n\r\nHazır mı?\r\n",
           std::chrono::system_clock::now() - 24h, false);
  ASSERT_TRUE(imap.process.ready());
  FakeRelay relay(dir.path / "pki");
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
             {"imap_password", "p"}, {"relay_url", relay.base()}, {"relay_api_key", "anahtar"},
             {"whatsapp_phone_id", "telefon"}, {"whatsapp_token", "jeton"}})
      ASSERT_TRUE(db::set_setting(*conn, k, v));
  }
  Program program(dir.path, {"--headless", "--download-port", "0"},
                  {"XDG_DATA_HOME=" + (dir.path / "data").string(), "HOME=" + dir.path.string(), "PATH=/nonexistent",
                   "VELMORA_TEST_CA_FILE=" + (dir.path / "pki" / "ca.pem").string()});
  ASSERT_TRUE(program.wait_for_stderr("Gelen mail işlenemedi \\(ayse@musteri\\.test\\)", 20s)) << program.stderr_text();
  ASSERT_TRUE(program.wait_for_stderr("WhatsApp mesajı işlenemedi \\(905551112233\\)", 20s)) << program.stderr_text();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::vector<FakeRelay::Request> done;
  while (done.empty() && std::chrono::steady_clock::now() < deadline) {
    for (const auto& r : relay.requests())
      if (r.target == "/api/client/jobs/is%2D1/complete")  // every byte but letters and digits encoded
        done.push_back(r);
    std::this_thread::sleep_for(20ms);
  }
  std::string seen;
  for (const auto& r : relay.requests()) seen += r.method + " " + r.target + "\n";
  ASSERT_EQ(done.size(), 1u) << seen << program.stderr_text();
  EXPECT_EQ(nlohmann::json::parse(done[0].body)["reply"],
            "Üzgünüz, mesajınız işlenirken bir sorun oluştu. Lütfen tekrar deneyin.");
  // The poll's stamp comes after the last completion.
  std::optional<std::string> stamp;
  for (auto until = std::chrono::steady_clock::now() + 5s; !stamp && std::chrono::steady_clock::now() < until;) {
    if (auto conn = db::open_database(data / "velmora.db")) stamp = db::get_setting(*conn, "whatsapp_last_poll_ok");
    if (!stamp) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(stamp);
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait(5s), 0) << program.stderr_text();
  EXPECT_NE(imap_flags(imap, dir.path / "pki" / "ca.pem").find("UID 1 FLAGS ()"), std::string::npos)
      << "an unanswered mail stays unread";
  auto conn = db::open_database(data / "velmora.db");
  ASSERT_TRUE(conn);
  EXPECT_EQ(db::get_setting(*conn, "relay_client_id"), "istemci-1");
}

}  // namespace
}  // namespace velmora::test
