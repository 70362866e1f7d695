// A real kill -9 of `velmora --headless` while it sends a customer's answer, then a start
// on the same data folder: the mail poller reads the customer's mails from Dovecot, the
// SMTP peer holds the DATA of the answer being sent until the program is killed, and
// after the restart every mail has been stored once and answered once.
//   - cut during the code e-mail: the next start tells the customer (the code is lost
//     with the run) and expires the code, so that the next message brings a new one;
//   - cut during the delivery e-mail: the next start records on the delivery that the
//     e-mail's fate is unknown, and sends the reply with the links.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "app/program.hpp"
#include "db/database.hpp"
#include "db/settings.hpp"
#include "db/test_support.hpp"
#include "delivery/delivery_service.hpp"
#include "peers/imap_peer.hpp"
#include "texts/conversation_texts.hpp"
#include "wedding/repository.hpp"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kCustomer = "elif@musteri.test";

int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

std::string customer_mail(std::string_view id, std::string_view subject, std::string_view body) {
  return fmt::format("From: Elif <{}>\r\nTo: studio@example.test\r\nSubject: {}\r\nMessage-ID: <{}@musteri.test>\r\n"
                     "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n{}\r\n",
                     kCustomer, subject, id, body);
}

class CrashAnswer : public ::testing::Test {
 protected:
  void SetUp() override {
    chmod(dir.path.c_str(), 0711);  // Dovecot's mail process runs as nobody
    make_test_pki(pki);
    fs::create_directories(data);
    fs::create_directories(dir.path / "Düğün");
    std::ofstream(dir.path / "Düğün" / "Gelin.jpg", std::ios::binary) << std::string(40000, 'j');
    auto conn = db::open_database(data / "velmora.db");
    ASSERT_TRUE(conn) << conn.error().message;
    records::CreateWeddingInput in;
    in.date = "2026-06-24";
    in.venue = "Kır Bahçesi";
    in.bride_name = "Elif Yılmaz";
    in.groom_name = "Can Demir";
    in.email_primary = std::string(kCustomer);
    in.phone_primary = "05321234567";
    in.folder_path = (dir.path / "Düğün").string();
    ASSERT_TRUE(wedding::create_wedding_record(*conn, in));
  }

  // Dovecot holding the customer's request, the SMTP peer holding the DATA of its
  // `hold`th message, and the settings that point the program at both.
  void open_peers(int hold) {
    imap.emplace(dir.path / "imap", pki);
    add_mail(imap->maildir(), 1,
             customer_mail("istek", "Fotograflar",
                           "Merhaba, 24 Haziran 2026 Kır Bahçesi düğünümüzün fotoğrafları. Elif Yılmaz ve Can Demir"),
             std::chrono::system_clock::now() - 1h, false);
    ASSERT_TRUE(imap->process.ready());
    smtp.emplace(smtp_peer_argv(pki, mails, {"--hold-data", std::to_string(hold)}));
    ASSERT_TRUE(smtp->ready());
    configure(imap->port(), smtp->port("starttls"));
  }

  void configure(int imap_port, int smtp_port) {
    auto conn = db::open_database(data / "velmora.db");
    ASSERT_TRUE(conn);
    for (auto [k, v] : std::initializer_list<std::pair<std::string_view, std::string>>{
             {"imap_host", "127.0.0.1"}, {"imap_port", std::to_string(imap_port)}, {"imap_user", "u"},
             {"imap_password", "p"}, {"smtp_host", "127.0.0.1"}, {"smtp_port", std::to_string(smtp_port)},
             {"smtp_user", "u"}, {"smtp_password", "p"}, {"smtp_from", "studio@example.test"},
             {"public_download_url", fmt::format("http://127.0.0.2:{}", download_port)}})
      ASSERT_TRUE(db::set_setting(*conn, k, v));
  }

  std::unique_ptr<Program> start(const std::string& name) {
    return std::make_unique<Program>(
        dir.path, std::vector<std::string>{"--headless", "--download-port", std::to_string(download_port)},
        std::vector<std::string>{"XDG_DATA_HOME=" + (dir.path / "data").string(), "HOME=" + dir.path.string(),
                                 "PATH=/nonexistent", "VELMORA_TEST_CA_FILE=" + (pki / "ca.pem").string()},
        name);
  }

  std::vector<json> peer_mails() {
    std::vector<json> out;
    for (const auto& text : read_stored_mails(mails)) out.push_back(json::parse(text));
    return out;
  }

  std::int64_t count(const std::string& sql) {
    auto conn = db::open_database(data / "velmora.db");
    return conn ? conn->query_row(sql, [](const db::Statement& s) { return s.column_i64(0); }).value_or(-1) : -1;
  }
  std::string text(const std::string& sql) {
    auto conn = db::open_database(data / "velmora.db");
    return conn ? conn->query_row(sql, [](const db::Statement& s) { return s.column_text(0); }).value_or("")
                : std::string();
  }

  // Kills the program once the peer holds the answer's DATA.
  void kill_while_held(Program& program) {
    ASSERT_TRUE(eventually([&] { return fs::exists(mails / "held"); }, 30s)) << program.stderr_text();
    program.signal(SIGKILL);
    EXPECT_EQ(program.wait(5s), 128 + SIGKILL);
    fs::remove(mails / "held");
  }

  // Starts the program, waits for `answers` mails in all and for the poll of this run to
  // have logged out of Dovecot (every mail it found is handled), then stops it.
  void restart_and_settle(std::size_t answers, const std::string& name) {
    const std::size_t log_from = imap->log().size();
    auto program = start(name);
    ASSERT_TRUE(eventually([&] { return peer_mails().size() >= answers; }, 30s)) << program->stderr_text();
    ASSERT_TRUE(eventually([&] { return imap->log().find("Logged out", log_from) != std::string::npos; }, 30s))
        << program->stderr_text();
    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(10s), 0) << program->stderr_text();
  }

  TempDir dir;
  fs::path pki = dir.path / "pki";
  fs::path mails = dir.path / "mails";
  fs::path data = dir.path / "data" / "Velmora";
  int download_port = free_port();
  std::optional<ImapPeer> imap;
  std::optional<PeerProcess> smtp;  // stopped before Dovecot, after the programs
};

TEST_F(CrashAnswer, CutDuringTheCodeEmailTheMailIsAnsweredOnce) {
  open_peers(1);

  {
    auto program = start("first");
    kill_while_held(*program);
  }
  // What the killed run left: the mail stored and marked with its answer still pending.
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE direction = 'inbound'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM processed_mail_ids"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE send_pending = 'code'"), 1);
  EXPECT_TRUE(peer_mails().empty());

  restart_and_settle(1, "second");
  const auto sent = peer_mails();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["to"], kCustomer);
  EXPECT_NE(sent[0]["body"].get<std::string>().find("Doğrulama kodu e-postası gönderilirken"), std::string::npos)
      << sent[0]["body"];
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE direction = 'inbound'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE direction = 'outbound'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE send_pending IS NOT NULL"), 0);
  EXPECT_EQ(text("SELECT content FROM messages WHERE direction = 'outbound'"), texts::kCodeMailCut);
  // The lost code no longer counts: the customer's next message brings a new one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM message_sessions WHERE state = 'OTP_PENDING'"
                  " AND julianday(otp_expires) <= julianday('now')"),
            1);
  add_mail(imap->maildir(), 2, customer_mail("yeniden", "Re: Velmora", "Yeniden yazıyorum."),
           std::chrono::system_clock::now(), false, true);
  restart_and_settle(2, "third");
  const auto then = peer_mails();
  ASSERT_EQ(then.size(), 2u);
  EXPECT_EQ(then[1]["subject"], "Velmora Doğrulama Kodu");
  EXPECT_EQ(then[1]["to"], kCustomer);
}

TEST_F(CrashAnswer, CutDuringTheDeliveryEmailTheCodeIsAnsweredOnce) {
  open_peers(2);

  // First run: the code e-mail goes out; the program stops once its poll is over.
  restart_and_settle(1, "first");
  const std::string body = peer_mails()[0]["body"];
  const std::string head = "doğrulama kodunuz:\n\n  ";
  ASSERT_NE(body.find(head), std::string::npos) << body;
  const std::string code = body.substr(body.find(head) + head.size(), 6);
  add_mail(imap->maildir(), 2, customer_mail("kod", "Re: Kod", "Kodum: " + code), std::chrono::system_clock::now(),
           false, true);

  // Second run: the code brings the hand-over; killed while its delivery e-mail is sent.
  {
    auto program = start("second");
    kill_while_held(*program);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries WHERE email_sending_at IS NOT NULL"), 1);

  restart_and_settle(2, "third");
  const auto sent = peer_mails();
  ASSERT_EQ(sent.size(), 2u) << "the code e-mail and one answer to the code";
  EXPECT_EQ(sent[1]["to"], kCustomer);
  EXPECT_NE(sent[1]["body"].get<std::string>().find("Doğrulama tamamlandı!"), std::string::npos) << sent[1]["body"];
  EXPECT_NE(sent[1]["body"].get<std::string>().find(fmt::format("http://127.0.0.2:{}/indir?t=", download_port)),
            std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE direction = 'inbound'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM processed_mail_ids"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE send_pending IS NOT NULL"), 0);
  EXPECT_EQ(text("SELECT email_error FROM deliveries"), delivery::kInterruptedEmail);
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries WHERE email_sent_at IS NULL AND email_sending_at IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM message_sessions WHERE state = 'DELIVERED'"), 1);
}

}  // namespace
}  // namespace velmora::test
