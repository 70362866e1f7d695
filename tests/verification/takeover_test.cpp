// Nobody takes a record by naming it. A wedding's guests know its date, venue and names,
// so a stranger who writes them gets no code, no download link and changes no contact,
// by e-mail or WhatsApp, however often; the couple finishing a stranger's session on the
// form stores nothing of the stranger's; a crowd of strangers brings the couple three code
// e-mails an hour and never locks the couple out. Through the command, the SMTP peer, the
// fake relay, the verification form and, for one poll cycle, Dovecot and the mail poller.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "conversation_fixture.hpp"
#include "db/settings.hpp"
#include "mail/compositions.hpp"
#include "mail/poller.hpp"
#include "peers/imap_peer.hpp"
#include "texts/conversation_texts.hpp"
#include "verification/inbound.hpp"

namespace velmora::verification {
namespace {

using nlohmann::json;
using std::chrono::seconds;
using test::kFull;

constexpr std::string_view kNoAddress = "Kaydınızda geçerli bir e-posta tanımlı değil.";
constexpr std::string_view kCouple = "musteri@example.test";

class Takeover : public test::ScriptedConversation {
 protected:
  // The record's four contact fields, as one text to compare.
  std::string contacts() {
    return text("SELECT email_primary || ' / ' || phone_primary || ' / ' || COALESCE(email_secondary, '-') ||"
                " ' / ' || COALESCE(phone_secondary, '-') FROM weddings WHERE id = '" + wedding_id + "'");
  }

  // The record as made, no conversation, nothing counted.
  void fresh() {
    sql("DELETE FROM message_sessions");
    sql("DELETE FROM stranger_code_mails");
    sql("UPDATE weddings SET email_primary = 'musteri@example.test', phone_primary = '+905321234567',"
        " email_secondary = NULL, phone_secondary = NULL WHERE id = '" + wedding_id + "'");
  }

  // What each row must end with: no code e-mail, no code and no download or gallery link
  // sent to any of `strangers` (by e-mail or WhatsApp) since the mail `mails_from` and the
  // relay request `relay_from`, and the record's contacts as they were.
  void expect_nothing_taken(const std::vector<std::string>& strangers, std::size_t mails_from,
                            std::size_t relay_from, const std::string& before) {
    const auto is_stranger = [&](const std::string& who) {
      return std::find(strangers.begin(), strangers.end(), who) != strangers.end();
    };
    const auto all = mails();
    std::vector<std::string> codes;
    for (std::size_t i = mails_from; i < all.size(); ++i)
      if (std::string c = code_in(all[i]); !c.empty()) codes.push_back(c);
    const auto expect_clean = [&](const std::string& text, const std::string& who) {
      for (std::string_view link : {"/indir?t=", "/galeri?t=", "/indir/dosya"})
        EXPECT_EQ(text.find(link), std::string::npos) << who << " got a link: " << text;
      for (const std::string& c : codes) EXPECT_EQ(text.find(c), std::string::npos) << who << " got the code";
    };
    for (std::size_t i = mails_from; i < all.size(); ++i) {
      const std::string to = all[i]["to"];
      if (!is_stranger(to)) continue;
      EXPECT_NE(all[i]["subject"], mail::kOtpEmailSubject) << to;
      expect_clean(all[i]["body"], to);
    }
    const auto sent = relay.requests();
    for (std::size_t i = relay_from; i < sent.size(); ++i) {
      if (sent[i].target != "/api/whatsapp/send") continue;
      const json body = json::parse(sent[i].body);
      if (is_stranger(body["to"])) expect_clean(body["message"], body["to"]);
    }
    EXPECT_EQ(contacts(), before);
  }

  int code_mails_since(std::size_t from) {
    const auto all = mails();
    int n = 0;
    for (std::size_t i = from; i < all.size(); ++i) n += all[i]["subject"] == mail::kOtpEmailSubject;
    return n;
  }

  // One poll of a Dovecot inbox holding `raws`, every mail through the conversation.
  void poll_inbox(const std::vector<std::string>& raws) {
    chmod(dir.path.c_str(), 0711);  // Dovecot's mail process runs as nobody
    test::ImapPeer peer(dir.path / "imap", pki_->path);
    for (std::size_t i = 0; i < raws.size(); ++i)
      test::add_mail(peer.maildir(), static_cast<int>(i + 1), raws[i], std::chrono::system_clock::now() - std::chrono::hours(1),
                     false);
    ASSERT_TRUE(peer.process.ready());
    sql(fmt::format("INSERT INTO settings (key, value) VALUES ('imap_host', '127.0.0.1'), ('imap_port', '{}'),"
                    " ('imap_user', 'u'), ('imap_password', 'p')"
                    " ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                    peer.port()));
    records::AppSettings settings;
    {
      auto db = state.db->lock();
      settings = db::load_settings(db.conn());
    }
    const mail::MailHooks hooks = mail::standard_mail_hooks(
        [&](std::string_view channel, std::string_view sender, std::string_view content, std::string_view id) -> Status {
          auto handled = process_inbound_message(state, channel, sender, content, clock, id);
          if (!handled) return std::unexpected(handled.error());
          return {};
        });
    mail::ImapPollMemory memory;
    auto polled = mail::poll_imap(*state.db, settings, hooks, memory, {.clock = &clock});
    ASSERT_TRUE(polled) << polled.error().message;
  }
};

std::string customer_mail(const std::string& from, int n) {
  return fmt::format(
      "From: {0}\r\nTo: studio@example.test\r\nSubject: Fotograflar\r\nMessage-ID: <kalabalik{1}@example.org>\r\n"
      "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n{2}\r\n",
      from, n, kFull);
}

TEST_F(Takeover, NoStrangerTakesARecordByNamingIt) {
  const std::string full(kFull), stranger_mail = "sukru@example.org", stranger_phone = "+90 555 999 88 77";
  const std::string no_address = "UPDATE weddings SET email_primary = 'beklemede@musteri-yok.local' WHERE id = '" +
                                 wedding_id + "'";
  const std::string no_phone = "UPDATE weddings SET phone_primary = '+900000000000' WHERE id = '" + wedding_id + "'";
  struct Row {
    std::string_view what;
    std::string setup;                   // SQL giving the record its starting point
    std::vector<std::string> strangers;  // who must get nothing
    std::function<void()> play;
    int deliveries = 0;                  // made on the way (the couple's, on the couple's screen)
  };
  const std::vector<Row> rows = {
      {"placeholder address, a stranger by e-mail", no_address, {stranger_mail}, [&] {
         run({{"names it", "email", stranger_mail, full, {}, "IDLE", std::string(kNoAddress), false, false, 1, stranger_mail}});
         // The studio sees who wrote about which record, and enters the address on its form.
         const json listed = json::parse(commands::testing::invoke(handler, "list_sessions", "{}"))["resolve"];
         ASSERT_EQ(listed.size(), 1u) << listed.dump();
         EXPECT_EQ(listed[0]["sender_id"], stranger_mail);
         EXPECT_EQ(listed[0]["wedding_id"], wedding_id);
       }},
      {"placeholder address, a stranger by WhatsApp", no_address, {stranger_phone}, [&] {
         run({{"names it", "whatsapp", stranger_phone, full, {}, "IDLE", std::string(kNoAddress), false, false, 0, {}, false, 1}});
       }},
      {"placeholder address, even the registered number", no_address, {"0532 123 45 67"}, [&] {
         run({{"names it", "whatsapp", "0532 123 45 67", full, {}, "IDLE", std::string(kNoAddress), false, false, 0, {}, false, 1}});
       }},
      {"placeholder address, the same stranger three times", no_address, {stranger_mail}, [&] {
         run({
             {"first", "email", stranger_mail, full, {}, "IDLE", std::string(kNoAddress), false, false, 1, stranger_mail},
             {"second", "email", stranger_mail, "Merhaba, kodu bekliyorum", {}, "IDLE", std::string(kNoAddress), false, false, 1, stranger_mail},
             {"third, an hour on", "email", stranger_mail, full, seconds(3600), "IDLE", std::string(kNoAddress), false, false, 1, stranger_mail},
         });
       }},
      {"a stranger's session finished on the form by the couple", {}, {stranger_mail}, [&] {
         run({{"names it", "email", stranger_mail, full, {}, "OTP_PENDING", "Kayıtlı iletişim bilginize", true, false, 1, std::string(kCouple)}});
         const auto mail = mails().back();
         // The couple opens the link of the code e-mail in their own mailbox.
         const std::string page = post_form(link_in(mail), code_in(mail), "0532 123 45 67");
         EXPECT_NE(page.find("/indir/dosya?t="), std::string::npos) << page;
         EXPECT_EQ(count("SELECT COUNT(*) FROM message_sessions WHERE state = 'DELIVERED'"), 1);
       }, 1},
      {"a stranger's number on the form", {}, {stranger_phone, "+67"}, [&] {
         run({{"names it", "whatsapp", stranger_phone, full, {}, "OTP_PENDING", "Kayıtlı iletişim bilginize", true, false, 1, std::string(kCouple), false, 1}});
         const auto mail = mails().back();
         const std::string page = post_form(link_in(mail), code_in(mail), "0532 123 45 67");
         EXPECT_NE(page.find("Bu numara, kodu isteyen WhatsApp numarasıyla eşleşmiyor."), std::string::npos) << page;
         EXPECT_EQ(count("SELECT COUNT(*) FROM message_sessions WHERE state = 'OTP_PENDING' AND otp_hash IS NOT NULL"
                         " AND attempt_count = 0"),
                   1);
         // A short number matching only the ending of the registered one gets a code, no shortcut.
         run({{"sender +67", "whatsapp", "+67", full, {}, "OTP_PENDING", "Kayıtlı iletişim bilginize", true, false, 1, std::string(kCouple), false, 1}});
       }},
      {"placeholder phone, a stranger's number through a block", no_phone, {stranger_phone}, [&] {
         run({
             {"names it", "whatsapp", stranger_phone, full, {}, "OTP_PENDING", "Kayıtlı iletişim bilginize", true, false, 1, std::string(kCouple), false, 1},
             {"guess 1", "whatsapp", stranger_phone, "{wrong}", {}, "OTP_PENDING", "Doğrulama kodu hatalı", false, false, 0, {}, false, 1},
             {"guess 2", "whatsapp", stranger_phone, "{wrong}", {}, "OTP_PENDING", "Doğrulama kodu hatalı", false, false, 0, {}, false, 1},
             {"guess 3", "whatsapp", stranger_phone, "{wrong}", {}, "OTP_PENDING", "Doğrulama kodu hatalı", false, false, 0, {}, false, 1},
             {"guess 4 blocks", "whatsapp", stranger_phone, "{wrong}", {}, "BLOCKED", "Çok fazla hatalı kod girildi", true, false, 0, {}, false, 1},
             {"back after the block", "whatsapp", stranger_phone, full, seconds(901), "OTP_PENDING", "Kayıtlı iletişim bilginize", true, false, 1, std::string(kCouple), true, 1},
         });
       }},
      {"six strangers in one poll cycle, then the couple", {}, {"s1@example.org", "s2@example.org", "s3@example.org",
                                                            "s4@example.org", "s5@example.org", "s6@example.org"}, [&] {
         const std::size_t from = mails().size();
         std::vector<std::string> raws;
         for (int n = 1; n <= 6; ++n) raws.push_back(customer_mail(fmt::format("s{}@example.org", n), n));
         poll_inbox(raws);
         EXPECT_EQ(code_mails_since(from), 3);
         const auto all = mails();
         int told = 0;
         for (std::size_t i = from; i < all.size(); ++i)
           told += all[i]["body"].get<std::string>().starts_with(texts::kCodeRecentlySent);
         EXPECT_EQ(told, 3) << "the three later strangers are told a code went out a short while ago";
         EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE direction = 'inbound'"), 6);
         EXPECT_EQ(count("SELECT COUNT(*) FROM processed_mail_ids WHERE message_id LIKE '<kalabalik%'"), 6);
         // The couple's own request right after: its code, at once.
         run({{"the couple", "email", std::string(kCouple), full, {}, "OTP_PENDING", "Merhaba!", true, false, 1, std::string(kCouple)}});
         EXPECT_EQ(code_mails_since(from), 4);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.what));
    fresh();
    if (!row.setup.empty()) sql(row.setup);
    const std::string before = contacts();
    const std::int64_t deliveries = count("SELECT COUNT(*) FROM deliveries");
    const std::size_t mails_from = mails().size(), relay_from = relay.requests().size();
    row.play();
    expect_nothing_taken(row.strangers, mails_from, relay_from, before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries"), deliveries + row.deliveries);
  }
}

// The couple of an imported record: nothing can be verified until the studio enters the
// address on the project form; then the code goes there, an expired one is replaced by
// the reminder, and the code brings the link.
TEST_F(Takeover, TheCouplesRoadAfterTheStudioEntersTheirAddress) {
  sql("UPDATE weddings SET email_primary = 'beklemede@musteri-yok.local' WHERE id = '" + wedding_id + "'");
  const std::string me = "elif@example.org";
  run({{"before the address", "email", me, std::string(kFull), {}, "IDLE", std::string(kNoAddress), false, false, 1, me}});
  EXPECT_EQ(text("SELECT email_primary FROM weddings WHERE id = '" + wedding_id + "'"), "beklemede@musteri-yok.local");

  json w = json::parse(commands::testing::invoke(handler, "get_wedding", json{{"id", wedding_id}}.dump()))["resolve"];
  w["email_primary"] = me;
  const json saved = json::parse(commands::testing::invoke(handler, "update_wedding", json{{"wedding", w}}.dump()));
  ASSERT_TRUE(saved.contains("resolve")) << saved.dump();

  run({
      {"the code to the entered address", "email", me, "Merhaba, adresimiz eklendi", {}, "OTP_PENDING", "Merhaba!", true, false, 1, me},
      {"reminder after expiry: a new code", "email", me, "Merhaba", seconds(301), "OTP_PENDING", "Merhaba!", true, false, 1, me},
      {"the code: the link", "email", me, "{code}", seconds(10), "DELIVERED", "Doğrulama tamamlandı!", true, true, 1, me},
  });
  const std::string body = mails().back()["body"];
  EXPECT_NE(body.find(base + "/indir?t="), std::string::npos) << body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM stranger_code_mails"), 0) << "the couple's own codes are not counted";
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries WHERE email_sent_at IS NOT NULL"), 1);
}

}  // namespace
}  // namespace velmora::verification
