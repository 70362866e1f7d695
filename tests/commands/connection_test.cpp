// The SMTP connection test through the dispatcher, against a real mail server on loopback.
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

}  // namespace
}  // namespace velmora::commands
