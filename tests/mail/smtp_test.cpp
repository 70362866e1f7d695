// send_email against a real mail server on loopback (tests/peers/smtp_peer.py) with a
// test CA, and the checks and the error sentences around it.
#include "mail/smtp.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "db/test_support.hpp"
#include "mail/compositions.hpp"
#include "mail/mailbox.hpp"
#include "mail/message.hpp"
#include "mail/smtp_error.hpp"
#include "peers/peer_process.hpp"

namespace velmora::mail {
namespace {

namespace fs = std::filesystem;

// Mail travels with CRLF line ends while the expected texts use a bare newline, so every carriage
// return is dropped before comparing. A value that is not a JSON string makes get throw, which
// fails the calling test.
std::string without_cr(const nlohmann::json& text) {
  std::string out;
  for (char c : text.get<std::string>())
    if (c != '\r') out += c;
  return out;
}

// Baseline that the tests copy and then change field by field. The sender carries a display name
// on purpose: the From header must show it, while the envelope must hold the bare address. The
// port is narrowed to 16 bits, so it has to lie within 0 to 65535.
records::AppSettings smtp_settings(int port) {
  records::AppSettings s;
  s.smtp_host = "127.0.0.1";
  s.smtp_port = static_cast<std::uint16_t>(port);
  s.smtp_user = "u";
  s.smtp_password = "p";
  s.smtp_from = "Foto Ayna <studio@example.test>";
  return s;
}

// Each row expects an exact sentence. A check that let its input through would end in a connection
// error instead, and the comparison would fail.
TEST(SendEmailChecks, RefuseBeforeAnyConnection) {
  records::AppSettings configured = smtp_settings(1);  // nothing listens on port 1
  records::AppSettings empty;
  // Rows point at one of the two settings objects above rather than copying them, so both must
  // outlive the table.
  struct Case { std::string recipient; const records::AppSettings* settings; std::string text; };
  const std::string bad_recipient = "Geçerli bir alıcı e-posta adresi gerekli";
  // The row with an embedded NUL gives its length, 14 characters of address plus NUL plus x, which
  // is 16; without it the string would stop at the NUL and become a valid address. The placeholder
  // domain paired with empty settings fixes the order: that refusal comes before the one for
  // missing settings.
  const Case cases[] = {
      {"", &configured, bad_recipient},
      {"   ", &configured, bad_recipient},
      {"ali.example.test", &configured, bad_recipient},
      {"a@example.test, b@example.test", &configured, bad_recipient},
      {"a@example.test; b@example.test", &configured, bad_recipient},
      {"liste: a@example.test;", &configured, bad_recipient},
      {"a@example.test\r\nBcc: c@example.test", &configured, bad_recipient},
      {std::string("a@example.test\0x", 16), &configured, bad_recipient},
      {"beklemede@musteri-yok.local", &empty,
       "Bu adrese e-posta gönderilemez (beklemede@…). Önce kayda gerçek müşteri e-postası girin."},
      {"x@musteri-yok.local", &configured,
       "Bu adrese e-posta gönderilemez (beklemede@…). Önce kayda gerçek müşteri e-postası girin."},
      {"ali@example.test", &empty, "SMTP ayarları yapılandırılmamış"},
  };
  for (const Case& c : cases) {
    auto sent = send_email(*c.settings, c.recipient, "Konu", "Metin");
    // Fatal, because the next line reads the error, which exists only when the send failed.
    ASSERT_FALSE(sent) << c.recipient;
    EXPECT_EQ(sent.error().message, c.text) << c.recipient;
  }
  // A copy with one field cleared, so the user name is the only thing that can be refused.
  records::AppSettings no_user = configured;
  no_user.smtp_user.clear();
  EXPECT_EQ(send_email(no_user, "ali@example.test", "K", "M").error().message,
            "SMTP kullanıcı adı gerekli");
  // With no From text and a user name that is not an address either, the send has to stop at the
  // sender check. Only the start of the sentence is compared, since the rest depends on the
  // rejected text.
  records::AppSettings bad_from = configured;
  bad_from.smtp_from.clear();
  bad_from.smtp_user = "kullanici";
  EXPECT_TRUE(send_email(bad_from, "ali@example.test", "K", "M")
                  .error().message.starts_with("Geçersiz gönderen adresi: "));
  // The recipient's own parse failure is the parser's reason alone.
  EXPECT_EQ(send_email(configured, "ali@@example.test", "K", "M").error().message,
            "«ali@@example.test» adresinin @ öncesi geçersiz");
}

TEST(Mailbox, Forms) {
  // Outer spaces are trimmed, and a bare address leaves the display name empty rather than
  // repeating the address.
  auto plain = parse_mailbox("  ali@example.com ");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->address, "ali@example.com");
  EXPECT_EQ(plain->display_name, "");
  // The comma sits inside quotes, so it belongs to the name and does not separate two mailboxes.
  // The quotes themselves are not part of the parsed name.
  auto named = parse_mailbox("\"Foto, Ayna\" <studio@example.com>");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->display_name, "Foto, Ayna");
  EXPECT_EQ(named->address, "studio@example.com");
  EXPECT_EQ(parse_mailbox("Stüdyo Işık <s@x.co>")->display_name, "Stüdyo Işık");
  // Covers lists, a missing or empty side of the @, doubled dots, a domain label starting with a
  // hyphen, unbalanced brackets, text after the bracket, spaces, and an underscore in the domain.
  // Turkish letters are accepted in the display name above but refused in the address itself.
  for (std::string_view bad : {"a@b, c@d", "a", "@x.com", "a@", "a..b@x.com", "a@-x.com",
                               "<a@b", "Ad <a@b> c", "a b@x.com", "ayşe@x.com", "a@x_y.com"})
    EXPECT_FALSE(parse_mailbox(bad)) << bad;
}

TEST(Message, HeadersAreEncodedAndHoldNoLineBreaks) {
  EXPECT_EQ(encode_header_text("Velmora SMTP Testi"), "Velmora SMTP Testi");
  // CR and LF each turn into one space, hence the two spaces in the result. The Bcc text stays
  // inside the same header value and cannot start a header of its own.
  EXPECT_EQ(encode_header_text("a\r\nBcc: x@y"), "a  Bcc: x@y");
  const std::string subject = encode_header_text(
      "Elif & Can - Düğün Fotoğraflarınız Hazır — çok uzun bir konu satırı İstanbul");
  EXPECT_TRUE(subject.starts_with("=?UTF-8?B?"));
  // Walks the folded header one encoded word at a time. A fold is CR, LF and a space, so the next
  // word starts 3 bytes after the match; when no fold is left, start jumps to the end and the loop
  // stops.
  for (std::size_t start = 0; start < subject.size();) {
    const auto end = subject.find("\r\n ", start);
    const auto word = subject.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // RFC 2047 caps an encoded word at 75 characters. The prefix takes 10 and the suffix 2,
    // leaving 63, so at most 60 base64 characters, or 45 bytes of text, fit. The subject is longer
    // than that, so a version without folding would fail here.
    EXPECT_LE(word.size(), 75u);
    start = end == std::string::npos ? subject.size() : end + 3;
  }
  EXPECT_EQ(mailbox_header({"Foto \"Ayna\"", "s@x.co"}), "\"Foto \\\"Ayna\\\"\" <s@x.co>");
  // The equals sign is escaped because it introduces escapes, and ç becomes its two UTF-8 bytes. A
  // space before a line break is encoded since mail servers may strip it, while the space inside
  // the line stays plain.
  EXPECT_EQ(quoted_printable("a=b çay \r\nx"), "a=3Db =C3=A7ay=20\r\nx");
}

// Rules are tried in order, so a text that matches several must get the sentence of the earliest
// one.
TEST(ClassifySmtpError, FirstRuleThatHolds) {
  struct Case { std::string error; std::string result; };
  const std::string recipient =
      "Alıcı e-posta adresi bulunamadı veya geçersiz. İlan/proje kaydındaki müşteri e-postasını "
      "kontrol edin (beklemede@… kullanılamaz).";
  const std::string login =
      "SMTP girişi başarısız. Gmail kullanıyorsanız normal şifre yerine uygulama şifresi girin "
      "(Ayarlar → SMTP).";
  // The row with 550 also contains the word connection, yet must give the recipient sentence,
  // which pins the recipient rule before the network one. The row with NOT in capitals shows that
  // letter case does not matter. Text that matches nothing is kept behind a general prefix, so the
  // cause stays readable.
  const Case cases[] = {
      {"SMTP ayarları yapılandırılmamış", "SMTP ayarları yapılandırılmamış"},
      {"Geçersiz gönderen adresi: x",
       "Gönderen e-posta adresi geçersiz. Ayarlar → SMTP bölümünde «Kimden» alanını kontrol edin."},
      {"550 5.1.1 connection user", recipient},
      {"Mailbox does NOT exist", recipient},
      {"550 Recipient address rejected", recipient},
      {"server refused the request (535): Login denied", login},
      {"Username and Password not accepted", login},
      {"Connection reset",
       "E-posta sunucusuna bağlanılamadı. İnternet ve SMTP sunucu adresini kontrol edin. "
       "(Teknik: Connection reset)"},
      {"DNS lookup failed: x",
       "E-posta sunucusuna bağlanılamadı. İnternet ve SMTP sunucu adresini kontrol edin. "
       "(Teknik: DNS lookup failed: x)"},
      {"Something Else", "E-posta gönderilemedi: Something Else"},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_smtp_error(c.error), c.result) << c.error;
  // Our composed texts carry the keywords the rules look for.
  EXPECT_EQ(classify_smtp_error(smtp_error_text(CURLE_LOGIN_DENIED, "", 535,
                                                "535 5.7.8 Authentication credentials invalid")),
            login);
  // No server reply and no response code are given here, so the wording chosen for the curl code
  // alone must lead to the network sentence.
  EXPECT_TRUE(classify_smtp_error(smtp_error_text(CURLE_COULDNT_CONNECT, "", 0, ""))
                  .starts_with("E-posta sunucusuna bağlanılamadı."));
  EXPECT_TRUE(classify_smtp_error(smtp_error_text(CURLE_OPERATION_TIMEDOUT, "", 0, ""))
                  .starts_with("E-posta sunucusuna bağlanılamadı."));
}

// A live mail server on loopback with the test CA.
class LiveSmtp : public ::testing::Test {
 protected:
  // Runs once, before any fixture object exists. That order matters: the initializer of ca_ reads
  // dir_, which is null until this has run. The tests share one set of certificates.
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    test::make_test_pki(dir_->path / "pki");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  fs::path pki() const { return dir_->path / "pki"; }
  // Each peer gets its own directory name, so stored messages are numbered from 0001 again and one
  // test's mail is not counted in another.
  fs::path mail_dir(const std::string& name) const { return dir_->path / name; }

  // Returns the parsed message, or null JSON if there is none. The count is checked with EXPECT
  // because the fatal form cannot be used in a function that returns a value. The extension filter
  // skips the envelope JSON files stored beside the messages.
  static nlohmann::json only_message(const fs::path& dir) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".eml") found.push_back(e.path());
    EXPECT_EQ(found.size(), 1u);
    if (found.empty()) return {};
    return nlohmann::json::parse(test::read_mail_json(found.front()));
  }

  // A member, so it is built anew for each test and lasts as long as the fixture object. The path
  // must match the directory filled in SetUpTestSuite.
  test::ScopedEnv ca_{"VELMORA_TEST_CA_FILE", (dir_->path / "pki" / "ca.pem").string()};
  static test::TempDir* dir_;
};
test::TempDir* LiveSmtp::dir_ = nullptr;

TEST_F(LiveSmtp, StartTlsAuthAndATurkishMessage) {
  test::PeerProcess peer(test::smtp_peer_argv(pki(), mail_dir("starttls")));
  ASSERT_TRUE(peer.ready());
  // The link has 80 characters, more than the 76 a quoted-printable line may hold, and it contains
  // equals and percent signs. A client that joined or decoded lines wrongly would change it, so
  // the whole body is compared below.
  const std::string body =
      "Merhaba,\n\nElif & Can düğününüze ait fotoğraf ve videolarınız hazır.\n\n"
      "https://ornek.trycloudflare.com/indir?t=YWJj%3A0123&ngrok-skip-browser-warning=1\n";
  // The recipient is padded with spaces, and both the To header and the envelope must come out
  // without them.
  auto sent = send_email(smtp_settings(peer.port("starttls")), "  musteri@example.test ",
                         "Elif & Can - Düğün Fotoğraflarınız Hazır", body);
  ASSERT_TRUE(sent) << sent.error().message;
  const auto mail = only_message(mail_dir("starttls"));
  EXPECT_EQ(mail["subject"], "Elif & Can - Düğün Fotoğraflarınız Hazır");
  EXPECT_EQ(mail["to"], "musteri@example.test");
  EXPECT_EQ(mail["from"], "Foto Ayna <studio@example.test>");
  EXPECT_EQ(mail["content_type"], "text/plain");
  EXPECT_EQ(mail["charset"], "utf-8");
  EXPECT_EQ(mail["parts"], 1);
  EXPECT_EQ(without_cr(mail["body"]), body);
  // The envelope is what was said in the SMTP dialogue, apart from the headers: bare addresses
  // only, plus the user name that logged in.
  const auto envelope = nlohmann::json::parse(
      std::ifstream(mail_dir("starttls") / "0001.json"));
  EXPECT_EQ(envelope["mail_from"], "studio@example.test");
  EXPECT_EQ(envelope["rcpt_tos"], nlohmann::json::array({"musteri@example.test"}));
  EXPECT_EQ(envelope["login"], "u");
}

TEST_F(LiveSmtp, Port465SpeaksTlsFromTheFirstByte) {
  // Only a privileged test run can listen on 465; elsewhere the scheme choice is all
  // there is to see.
  test::PeerProcess peer(test::smtp_peer_argv(pki(), mail_dir("implicit"), {"--tls-port", "465"}));
  // Skips instead of failing. Another port could not stand in, because the choice of implicit TLS
  // hangs on the number 465.
  if (!peer.ready()) GTEST_SKIP() << "port 465 is not available to this test run";
  auto sent = send_email(smtp_settings(465), "musteri@example.test", "Velmora SMTP Testi",
                         "SMTP ayarlarınız doğru çalışıyor!");
  ASSERT_TRUE(sent) << sent.error().message;
  // The text was sent without a final newline and arrives with one. The body in the STARTTLS test
  // already ended in a newline and gained no second.
  EXPECT_EQ(without_cr(only_message(mail_dir("implicit"))["body"]),
            "SMTP ayarlarınız doğru çalışıyor!\n");
}

TEST_F(LiveSmtp, FailuresBecomeTheirSentences) {
  // This peer would refuse the recipient nobody as well, but the login fails first and the address
  // used here is a different one, so the error can only be about the login.
  test::PeerProcess refusing(test::smtp_peer_argv(pki(), mail_dir("refusing"),
                                                  {"--refuse-login", "--refuse-rcpt", "nobody"}));
  ASSERT_TRUE(refusing.ready());
  auto login = send_email(smtp_settings(refusing.port("starttls")), "a@example.test", "K", "M");
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error().message,
            "SMTP girişi başarısız. Gmail kullanıyorsanız normal şifre yerine uygulama şifresi "
            "girin (Ayarlar → SMTP).");

  // A second peer that accepts the login, so that the refusal comes at the recipient step.
  test::PeerProcess strict(test::smtp_peer_argv(pki(), mail_dir("strict"), {"--refuse-rcpt", "nobody"}));
  ASSERT_TRUE(strict.ready());
  auto recipient = send_email(smtp_settings(strict.port("starttls")), "nobody@example.test", "K", "M");
  ASSERT_FALSE(recipient);
  EXPECT_TRUE(recipient.error().message.starts_with("Alıcı e-posta adresi bulunamadı"))
      << recipient.error().message;

  // A server that offers no STARTTLS is never given the password.
  auto plain = send_email(smtp_settings(strict.port("plain")), "a@example.test", "K", "M");
  ASSERT_FALSE(plain);
  // The error has to name STARTTLS, which tells this refusal apart from a failed login or an
  // unreachable server.
  EXPECT_NE(plain.error().message.find("STARTTLS"), std::string::npos) << plain.error().message;

  // Without our test CA the server's certificate is not trusted.
  {
    // Hides the fixture's CA setting for this block only. The brackets matter: the host name case
    // below needs the CA again, or it would fail over trust instead of the name.
    test::ScopedEnv no_ca("VELMORA_TEST_CA_FILE", std::nullopt);
    auto untrusted = send_email(smtp_settings(strict.port("starttls")), "a@example.test", "K", "M");
    ASSERT_FALSE(untrusted);
    EXPECT_TRUE(untrusted.error().message.starts_with("E-posta sunucusuna bağlanılamadı."))
        << untrusted.error().message;
  }
  // A host name the certificate does not hold.
  records::AppSettings wrong_name = smtp_settings(strict.port("starttls"));
  // Another loopback address, with port and CA kept, so the host is the one setting that differs.
  wrong_name.smtp_host = "127.0.0.3";
  auto mismatch = send_email(wrong_name, "a@example.test", "K", "M");
  ASSERT_FALSE(mismatch);
  EXPECT_TRUE(mismatch.error().message.starts_with("E-posta sunucusuna bağlanılamadı."))
      << mismatch.error().message;

  // Nothing may have been delivered, so the directory may not exist yet, and is_empty throws on a
  // missing path. Creating an existing directory does no harm.
  fs::create_directories(mail_dir("strict"));
  EXPECT_TRUE(fs::is_empty(mail_dir("strict")));
  auto nowhere = send_email(smtp_settings(1), "a@example.test", "K", "M");
  ASSERT_FALSE(nowhere);
  EXPECT_TRUE(nowhere.error().message.starts_with("E-posta sunucusuna bağlanılamadı."));
}

TEST(Compositions, ReplyTextIsRewordedForEmail) {
  // The sentence occurs twice, which proves that every occurrence is replaced and the text between
  // them is kept.
  EXPECT_EQ(reply_email_text("Kodu aşağıdaki alana girin. X Kodu aşağıdaki alana girin."),
            "Doğrulama için e-postanızdaki bağlantıyı açın. X Doğrulama için e-postanızdaki "
            "bağlantıyı açın.");
  // Two different phrases in one text are each reworded, and the link after the second is carried
  // over unchanged.
  EXPECT_EQ(reply_email_text("Doğrulama kodunuzu bekliyorum.\nKodu girmek için bu bağlantıyı açın: u"),
            "Doğrulama adımını tamamlamanız gerekiyor.\nDoğrulama sayfası: u");
  EXPECT_EQ(reply_email_text("Lütfen kodu bu e-postayı yanıtlayarak gönderin."),
            "Doğrulama kodu ve bağlantı kayıtlı e-posta adresinize gönderildi.");
  EXPECT_EQ(reply_email_text("Merhaba"), "Merhaba");
  records::AppSettings none;
  // Empty settings give this function's own sentence about the missing sender, not the general one
  // about missing settings that send_email returns.
  EXPECT_EQ(send_test_email(none).error().message, "Gönderen adresi veya SMTP kullanıcısı gerekli");
}

TEST_F(LiveSmtp, AutomaticEmailsSayAutoSubmittedAndTheCodeEmailNamesItsRequester) {
  test::PeerProcess peer(test::smtp_peer_argv(pki(), mail_dir("automatic")));
  ASSERT_TRUE(peer.ready());
  records::AppSettings settings = smtp_settings(peer.port("starttls"));
  ::testing::internal::CaptureStderr();
  // The order of the sends below matters: the peer numbers messages as they arrive, and the table
  // of expected values further down follows the same order. The code starts with a zero, which
  // must survive into the body.
  ASSERT_TRUE(try_send_otp_email(settings, "musteri@example.test", "048213", std::nullopt,
                                 {"whatsapp", "+905321234567"}));
  // This send and the next differ only in their origin, so the origin alone decides whether the
  // header is set.
  ASSERT_TRUE(send_reply_email(settings, "musteri@example.test", "Merhaba", MailOrigin::conversation));
  ASSERT_TRUE(send_reply_email(settings, "musteri@example.test", "Merhaba", MailOrigin::studio));
  ASSERT_TRUE(send_delivery_email(settings, "musteri@example.test", "Elif & Can", 1, 0, "https://l",
                                  MailOrigin::conversation));
  // Without an origin argument the delivery e-mail counts as sent by hand, so no header is
  // expected.
  ASSERT_TRUE(send_delivery_email(settings, "musteri@example.test", "Elif & Can", 1, 0, "https://l"));
  ASSERT_TRUE(send_test_email(settings));
  // A code e-mail that fails is reported without its code.
  records::AppSettings nowhere = smtp_settings(1);
  // The failure comes back as plain false, and its reason goes to stderr, which is why the output
  // is being captured.
  EXPECT_FALSE(try_send_otp_email(nowhere, "musteri@example.test", "913375", std::nullopt, {"email", "a@b.c"}));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("OTP e-posta gönderilemedi: "), std::string::npos) << err;
  // Neither the code that was sent nor the one that failed may appear in the output.
  EXPECT_EQ(err.find("048213"), std::string::npos) << err;
  EXPECT_EQ(err.find("913375"), std::string::npos) << err;

  const nlohmann::json automatic = "auto-replied";
  const nlohmann::json none;
  // Null stands for a message without the header. In order: code, conversation reply, studio
  // reply, conversation delivery, delivery without origin, test e-mail.
  const nlohmann::json expected[] = {automatic, automatic, none, automatic, none, none};
  // File numbers start at 1 and are padded to four digits, so index 0 reads 0001.eml.
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto mail = nlohmann::json::parse(
        test::read_mail_json(mail_dir("automatic") / fmt::format("{:04}.eml", i + 1)));
    EXPECT_EQ(mail["auto_submitted"], expected[i]) << i + 1 << " " << mail["subject"];
  }
  const auto code = nlohmann::json::parse(test::read_mail_json(mail_dir("automatic") / "0001.eml"));
  EXPECT_EQ(code["subject"], "Velmora Doğrulama Kodu");
  const std::string body = without_cr(code["body"]);
  // One search covers the code, its lifetime and the notice, including the blank lines between
  // them. The phone number comes from the requester passed to the first send.
  EXPECT_NE(body.find("  048213\n\nKod 5 dakika geçerlidir.\n\nBu kod, +905321234567 numaralı WhatsApp "
                      "hesabından yapılan istek üzerine gönderildi. İstek size ait değilse kodu kimseyle "
                      "paylaşmayın ve bu e-postayı dikkate almayın.\n\nVelmora"),
            std::string::npos)
      << body;
}

TEST_F(LiveSmtp, DeliveryAndTestEmails) {
  test::PeerProcess peer(test::smtp_peer_argv(pki(), mail_dir("compose")));
  ASSERT_TRUE(peer.ready());
  records::AppSettings settings = smtp_settings(peer.port("starttls"));
  settings.smtp_from = "studio@example.test";
  settings.photographer_name = "Foto Ayna";
  // The preset changes the wording: subject and body must speak of a listing and its files, not of
  // wedding photos.
  settings.workspace_preset = "real_estate";
  ASSERT_TRUE(send_delivery_email(settings, "musteri@example.test", "Ece — Daire 5", 12, 3,
                                  "https://x.example/indir?t=abc&ngrok-skip-browser-warning=1"));
  // Has to be read before the test e-mail is sent, because only_message expects exactly one
  // message in the directory.
  auto mail = only_message(mail_dir("compose"));
  EXPECT_EQ(mail["subject"], "Ece — Daire 5 - İlan Dosyalarınız Hazır");
  const std::string body = without_cr(mail["body"]);
  EXPECT_NE(body.find("Ece — Daire 5 ilan kaydınıza ait dosyalarınız hazır.\n\n12 fotoğraf, 3 video"),
            std::string::npos) << body;
  EXPECT_NE(body.find("https://x.example/indir?t=abc&ngrok-skip-browser-warning=1"), std::string::npos);

  // The test e-mail takes no recipient: it goes to the sender address from the settings, as the
  // returned sentence and the envelope both show.
  auto confirmed = send_test_email(settings);
  ASSERT_TRUE(confirmed) << confirmed.error().message;
  EXPECT_EQ(*confirmed, "Test e-postası studio@example.test adresine gönderildi");
  // The second message in this directory, after the delivery e-mail, hence 0002.
  auto envelope = nlohmann::json::parse(std::ifstream(mail_dir("compose") / "0002.json"));
  EXPECT_EQ(envelope["rcpt_tos"], nlohmann::json::array({"studio@example.test"}));
}

}  // namespace
}  // namespace velmora::mail
