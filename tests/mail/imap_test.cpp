// The IMAP session and the poll step against Dovecot on loopback (tests/peers/imap_peer.sh)
// with a test CA: the certificate checks before LOGIN, wrong passwords, a stalled and a
// dropped stream, and whole cycles over a seeded inbox with the stand-in hooks.
#include "imap_fixture.hpp"

namespace velmora::mail {
namespace {

using testing::ImapTest;
using testing::kNow;
using testing::mail_text;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ImapText, RangesSenderContentAndDate) {
  const std::uint32_t uids[] = {1, 2, 3, 5, 7, 8};
  EXPECT_EQ(uid_ranges(uids), "1:3,5,7:8");
  struct { std::string_view from, address; } senders[] = {
      {"Ayşe Yılmaz <AYSE@Example.COM>", "ayse@example.com"},
      {"  Ali@Example.com  ", "ali@example.com"},
      {"a > b <c@d.e> x", "c@d.e"},
      {"Ad <eksik@kapanis", "ad <eksik@kapanis"},
      {"", ""},
  };
  for (const auto& c : senders) EXPECT_EQ(sender_address(c.from), c.address) << c.from;
  EXPECT_EQ(inbound_content("Konu", "  \n"), "Konu");
  EXPECT_EQ(inbound_content(" ", "Metin"), "Metin");
  EXPECT_EQ(inbound_content(" Konu", "Metin "), " Konu\nMetin ");
  const auto since = search_since(std::chrono::sys_days(std::chrono::year(2025) / 12 / 15) + 10h);
  EXPECT_EQ(since, std::chrono::year(2025) / 12 / 1);
  EXPECT_TRUE(has_line_break_or_nul("a\rb"));
  EXPECT_TRUE(has_line_break_or_nul(std::string("a\0b", 3)));
  EXPECT_FALSE(has_line_break_or_nul("a \"b\\ c"));
}

TEST(ImapText, TheTestSaysWhatIsMissingAndRefusesLineBreaksBeforeConnecting) {
  records::AppSettings s;
  EXPECT_EQ(test_imap_connection(s).error().message, "IMAP sunucu adresi gerekli");
  s.imap_host = "127.0.0.1";
  s.imap_port = 1;  // nothing listens there: a connection attempt would fail differently
  EXPECT_EQ(test_imap_connection(s).error().message, "IMAP kullanıcı adı gerekli");
  s.imap_user = "u";
  EXPECT_EQ(test_imap_connection(s).error().message, "IMAP şifresi gerekli (Gmail için uygulama şifresi)");
  const std::string refused = "IMAP kullanıcı adı veya şifresi satır sonu ya da NUL karakteri içeremez.";
  for (std::string bad : {std::string("p\r\nA1 LOGOUT"), std::string("p\n"), std::string("p\0q", 3)}) {
    s.imap_password = bad;
    EXPECT_EQ(test_imap_connection(s).error().message, refused);
  }
  s.imap_password = "p";
  EXPECT_EQ(test_imap_connection(s).error().message, "IMAP sunucusuna bağlanılamadı (127.0.0.1:1).");
}

TEST_F(ImapTest, TestCountsUnreadAndLeavesThemUnread) {
  test::ImapPeer peer(dir.path / "imap", pki);
  test::add_mail(peer.maildir(), 1, mail_text("a@x.test", "bir", "1", "<1@x>"), kNow - 24h, true);
  test::add_mail(peer.maildir(), 2, mail_text("b@x.test", "iki", "2", "<2@x>"), kNow - 24h, false);
  test::add_mail(peer.maildir(), 3, mail_text("c@x.test", "üç", "3", "<3@x>"), kNow - 20 * 24h, false);
  ASSERT_TRUE(peer.process.ready());
  auto answer = test_imap_connection(settings(peer.port()));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(*answer, "IMAP bağlantısı başarılı. Gelen kutuda 2 okunmamış mail var.");
  EXPECT_EQ(seen_count(peer), 1) << "only message 1 was seen before";
}

// Each row: a server whose certificate must be refused before any login is tried.
TEST_F(ImapTest, CertificatesAreCheckedBeforeLogin) {
  test::make_test_pki(dir.path / "other");
  struct Case { std::string name, host; fs::path ca; std::string reason; };
  const Case cases[] = {
      {"another CA", "127.0.0.1", dir.path / "other" / "ca.pem",
       "sertifika güvenilir bir sertifika yetkilisince imzalanmamış"},
      {"address outside the certificate", "127.0.0.3", pki / "ca.pem",
       "sertifika bu sunucu adına (127.0.0.3) verilmemiş"},
  };
  for (const Case& c : cases) {
    test::ImapPeer peer(dir.path / ("imap-" + c.host), pki, c.host);
    ASSERT_TRUE(peer.process.ready()) << c.name;
    test::ScopedEnv trust("VELMORA_TEST_CA_FILE", c.ca.string());
    auto answer = test_imap_connection(settings(peer.port(), c.host));
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error().message, "IMAP sunucusunun sertifikası doğrulanamadı: " + c.reason + ".") << c.name;
    EXPECT_EQ(peer.log().find("Login:"), std::string::npos) << c.name;
  }
}

TEST_F(ImapTest, AWrongPasswordIsTheServersRefusal) {
  test::ImapPeer peer(dir.path / "imap", pki);  // its own instance: failures slow later logins
  ASSERT_TRUE(peer.process.ready());
  auto s = settings(peer.port());
  s.imap_password = "yanlis";
  auto answer = test_imap_connection(s);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message,
            "Giriş başarısız: Authentication failed. Gmail için uygulama şifresi kullanın.");
  ImapPollMemory memory;
  testing::PollHooks hooks;
  auto polled = poll_imap(*db, s, hooks.hooks(), memory);
  ASSERT_FALSE(polled);
  EXPECT_EQ(polled.error().message, "IMAP girişi reddedildi: Authentication failed.");
}

TEST_F(ImapTest, QuotesBackslashesAndBlanksLogIn) {
  const std::string user = "stüdyo \"a\\b\"", password = "ş \"p\\\" q";
  test::ImapPeer peer(dir.path / "imap", pki, "127.0.0.1", user, password);
  ASSERT_TRUE(peer.process.ready());
  auto s = settings(peer.port());
  s.imap_user = user;
  s.imap_password = password;
  auto answer = test_imap_connection(s);
  ASSERT_TRUE(answer) << answer.error().message;
}

TEST_F(ImapTest, AServerThatNeverAnswersEndsAtTheTimeOut) {
  // A socket that listens and never accepts: the kernel completes the TCP handshake,
  // nobody ever answers the TLS one.
  const int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(silent, 4), 0);
  getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
  const auto started = std::chrono::steady_clock::now();
  auto session = ImapSession::open("127.0.0.1", ntohs(a.sin_port), {1s, 1s});
  const auto waited = std::chrono::steady_clock::now() - started;
  close(silent);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().message, "IMAP sunucusuyla güvenli (TLS) bağlantı kurulamadı.");
  EXPECT_GE(waited, 900ms);
  EXPECT_LT(waited, 5s);
}

}  // namespace
}  // namespace velmora::mail
