// Customer conversations end to end: messages through the command process_inbound_message
// on a real database, codes e-mailed through the SMTP peer, WhatsApp replies to a fake
// relay, the verification form of our download server, and the package fetched with curl.
#include <gtest/gtest.h>

#include <future>

#include "conversation_fixture.hpp"

namespace velmora::verification {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using std::chrono::seconds;

constexpr std::string_view kFull = "Merhaba, 24 Haziran 2026 Kır Bahçesi düğünümüzün fotoğrafları. Elif Yılmaz ve Can Demir";

// One row of a scripted conversation. In `text`, "{code}" is the newest e-mailed code and
// "{wrong}" a code that is not it.
struct Step {
  std::string_view what;
  std::string channel, sender, text;
  seconds advance{0};
  std::string state;         // the result's state
  std::string reply_starts;  // the reply's first words
  bool wedding = false;      // the result names the wedding
  bool delivery = false;     // the result names a delivery
  int new_mails = 0;         // e-mails the peer received for this step
  std::string mail_to;       // the newest one's recipient
  bool new_session = false;  // another session than the step before
  int relay_sends = 0;       // requests the relay received for this step
};

class Conversation : public test::ConversationStudio {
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
  std::vector<json> run(const std::vector<Step>& steps) {
    std::vector<json> results;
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
      const json answer = say(s.channel, s.sender, content);
      EXPECT_TRUE(answer.contains("resolve")) << answer.dump();
      const json r = answer.value("resolve", json::object());
      EXPECT_EQ(r.value("state", ""), s.state) << r.dump();
      EXPECT_TRUE(r.value("reply", "").starts_with(s.reply_starts)) << r.value("reply", "");
      EXPECT_EQ(r["wedding_id"].is_string(), s.wedding) << r.dump();
      if (s.wedding && r["wedding_id"].is_string()) EXPECT_EQ(r["wedding_id"], wedding_id);
      EXPECT_EQ(r["delivery_id"].is_string(), s.delivery) << r.dump();
      EXPECT_TRUE(r.contains("dev_otp") && r["dev_otp"].is_null()) << r.dump();
      const auto after = mails();
      EXPECT_EQ(static_cast<int>(after.size() - before.size()), s.new_mails);
      if (!s.mail_to.empty() && !after.empty()) EXPECT_EQ(after.back()["to"], s.mail_to);
      if (!last_session.empty()) EXPECT_EQ(r.value("session_id", "") != last_session, s.new_session);
      EXPECT_EQ(static_cast<int>(relay.requests().size() - relay_before), s.relay_sends);
      last_session = r.value("session_id", "");
      results.push_back(r);
    }
    return results;
  }

  std::string wedding_id, other_id;
};

TEST_F(Conversation, AnEmailCustomerIsFoundVerifiedBlockedAndServed) {
  const std::string me = "elif@example.org", reg = "musteri@example.test";
  const std::string full(kFull);
  const auto results = run({
      {"vague", "email", me, "Merhaba, fotoğraflar ne zaman hazır?", {}, "WEDDING_SEARCH", "Merhaba! Düğün kaydınızı bulamadım", false, false, 1, me},
      {"full: code to the registered address, reply not mailed", "email", me, full, {}, "OTP_PENDING", "Kayıtlı iletişim bilginize", true, false, 1, reg},
      {"greeting: the reminder", "email", me, "Merhaba", {}, "OTP_PENDING", "Merhaba,\n\n«Velmora Doğrulama Kodu»", true, false, 1, me},
      {"wrong 1", "email", me, "{wrong}", {}, "OTP_PENDING", "Doğrulama kodu hatalı", false, false, 1, me},
      {"wrong 2", "email", me, "İyi günler\n {wrong} \nTeşekkürler", {}, "OTP_PENDING", "Doğrulama kodu hatalı", false, false, 1, me},
      {"wrong 3", "email", me, "{wrong}", {}, "OTP_PENDING", "Doğrulama kodu hatalı", false, false, 1, me},
      {"the fourth, right, blocks", "email", me, "{code}", {}, "BLOCKED", "Çok fazla hatalı kod girildi", true, false, 1, me},
      {"in the block", "email", me, "Merhaba?", seconds(60), "BLOCKED", "Çok fazla hatalı kod girildi", true, false, 1, me},
      {"after the block: a new session and code", "email", me, full, seconds(841), "OTP_PENDING", "Kayıtlı iletişim bilginize", true, false, 1, reg, true},
      {"that code late: a new one", "email", me, "{code}", seconds(301), "OTP_PENDING", "Önceki kodun süresi doldu.\n\nKayıtlı iletişim bilginize", true, false, 1, reg},
      {"the newest: delivered, one e-mail", "email", me, "{code}", seconds(10), "DELIVERED", "Doğrulama tamamlandı!", true, true, 1, me},
  });
  ASSERT_EQ(results.size(), 11u);

  // The code e-mail names who asked; the delivery e-mail carries a link that downloads.
  const auto all = mails();
  EXPECT_NE(all[1]["body"].get<std::string>().find("Bu kod, elif@example.org adresinden"), std::string::npos);
  const std::string body = all.back()["body"];
  const auto at = body.find(base + "/indir?t=");
  ASSERT_NE(at, std::string::npos) << body;
  const std::string link = body.substr(at, body.find_first_of(" \n", at) - at);
  const std::string file_url =
      base + "/indir/dosya?t=" + delivery::percent_encode(*delivery::query_param(link, "t"));
  const fs::path got = dir.path / "got.zip";
  EXPECT_EQ(test::run_command("curl -s -o " + test::shell_quoted(got) + " -w '%{http_code}' '" + file_url + "'"), "200");
  EXPECT_EQ(test::run_command("unzip -Z1 " + test::shell_quoted(got) + " | sort"), "Gelin.jpg\nKlip.mp4\n");
  EXPECT_NE(results.back()["reply"].get<std::string>().find("1 fotoğraf ve 1 video"), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries WHERE email_sent_at IS NULL"), 1);
  // No code in any stored message.
  for (const auto& m : all)
    if (const std::string c = code_in(m); !c.empty())
      EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE direction = 'outbound' AND instr(content, '" + c + "') > 0"), 0);
}

}  // namespace
}  // namespace velmora::verification
