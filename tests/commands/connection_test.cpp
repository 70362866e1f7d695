// The connection tests through the dispatcher: SMTP against a real mail server on loopback,
// IMAP and relay with what is missing.
#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "db/settings.hpp"
#include "peers/peer_process.hpp"

namespace velmora::commands {
namespace {

class SmtpTest : public testing::CommandTest {
 protected:
  void store(const records::AppSettings& s) {
    auto guard = db->lock();
    ASSERT_TRUE(db::store_settings(*guard, s));
  }
};

TEST_F(SmtpTest, WithoutASenderTheTestSaysWhatIsMissing) {
  EXPECT_EQ(rejected("test_smtp"), "Gönderen adresi veya SMTP kullanıcısı gerekli");
}

TEST_F(SmtpTest, SendsTheTestMailToTheStudiosOwnAddress) {
  test::make_test_pki(dir.path / "pki");
  test::ScopedEnv ca("VELMORA_TEST_CA_FILE", (dir.path / "pki" / "ca.pem").string());
  test::PeerProcess peer(test::smtp_peer_argv(dir.path / "pki", dir.path / "mail"));
  ASSERT_TRUE(peer.ready());
  records::AppSettings s;
  s.smtp_host = "127.0.0.1";
  s.smtp_port = static_cast<std::uint16_t>(peer.port("starttls"));
  s.smtp_user = "u";
  s.smtp_password = "p";
  s.smtp_from = "studio@example.test";
  store(s);
  EXPECT_EQ(resolved("test_smtp"), R"("Test e-postası studio@example.test adresine gönderildi")");
  std::size_t mails = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path / "mail"))
    mails += e.path().extension() == ".eml";
  EXPECT_EQ(mails, 1u);
}

// The IMAP and relay tests answer through the dispatcher with their own sentences, not
// the not-ready one (their runs against Dovecot and a fake relay are in tests/mail and
// tests/relay).
TEST_F(SmtpTest, TheImapAndRelayTestsSayWhatIsMissing) {
  EXPECT_EQ(rejected("test_imap"), "IMAP sunucu adresi gerekli");
  EXPECT_EQ(rejected("test_whatsapp_relay"), "Relay sunucu URL'si girin");
  records::AppSettings s;
  s.imap_host = "imap.example.test";
  s.imap_user = "u";
  s.relay_url = "https://relay.example.test";
  store(s);
  EXPECT_EQ(rejected("test_imap"), "IMAP şifresi gerekli (Gmail için uygulama şifresi)");
  EXPECT_EQ(rejected("test_whatsapp_relay"), "Relay API anahtarı girin");
}

}  // namespace
}  // namespace velmora::commands
