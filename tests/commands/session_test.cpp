// The message-session commands on a real database.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "command_fixture.hpp"
#include "peers/peer_process.hpp"

namespace velmora::commands {
namespace {

class Sessions : public testing::CommandTest {
 protected:
  void SetUp() override {
    sql("INSERT INTO weddings (id, date, venue, bride_name, email_primary, phone_primary)"
        " VALUES ('w', '2024-06-01', 'Salon', 'Ayşe', 'ayse@example.com', '+905551112233');"
        "INSERT INTO message_sessions (id, channel, sender_id, wedding_id, state, created_at,"
        " updated_at) VALUES"
        " ('done', 'whatsapp', '+905551112233', 'w', 'DELIVERED', 't', '2024-06-01T10:00:00+00:00'),"
        " ('old', 'whatsapp', '+905551112234', NULL, 'IDLE', 't', '2024-05-01T10:00:00+00:00'),"
        " ('mail', 'email', 'ayse@example.com', NULL, 'WEDDING_SEARCH', 't', '2024-05-02T10:00:00+00:00'),"
        " ('spam', 'email', 'kampanya@shop.com', 'w', 'VERIFIED', 't', '2024-05-03T10:00:00+00:00'),"
        " ('junk', 'email', 'noreply@shop.com', NULL, 'VERIFIED', 't', '2024-05-04T10:00:00+00:00');"
        "INSERT INTO messages (id, session_id, direction, content, created_at) VALUES"
        " ('m1', 'mail', 'inbound', 'Merhaba', '2024-05-02T10:00:00+00:00'),"
        " ('m2', 'mail', 'outbound', 'Hoş geldiniz', '2024-05-02T10:01:00+00:00');");
  }
};

TEST_F(Sessions, TheListPutsDeliveredLastAndHidesRejectedSenders) {
  // "spam" stays: it is linked to a wedding, which is tested before the deny list.
  EXPECT_EQ(resolved("list_sessions"),
            R"([{"id":"spam","channel":"email","sender_id":"kampanya@shop.com","wedding_id":"w",)"
            R"("state":"VERIFIED","attempt_count":0,"created_at":"t","updated_at":"2024-05-03T10:00:00+00:00",)"
            R"("wedding_label":"Ayşe & "},)"
            R"({"id":"mail","channel":"email","sender_id":"ayse@example.com","wedding_id":null,)"
            R"("state":"WEDDING_SEARCH","attempt_count":0,"created_at":"t","updated_at":"2024-05-02T10:00:00+00:00",)"
            R"("wedding_label":null},)"
            R"({"id":"old","channel":"whatsapp","sender_id":"+905551112234","wedding_id":null,)"
            R"("state":"IDLE","attempt_count":0,"created_at":"t","updated_at":"2024-05-01T10:00:00+00:00",)"
            R"("wedding_label":null},)"
            R"({"id":"done","channel":"whatsapp","sender_id":"+905551112233","wedding_id":"w",)"
            R"("state":"DELIVERED","attempt_count":0,"created_at":"t","updated_at":"2024-06-01T10:00:00+00:00",)"
            R"("wedding_label":"Ayşe & "}])");
}

TEST_F(Sessions, AnUnreadableRowFailsTheWholeList) {
  sql("UPDATE message_sessions SET attempt_count = NULL WHERE id = 'old'");
  EXPECT_EQ(rejected("list_sessions"), "Invalid column type Null at index: 5, name: attempt_count");
}

TEST_F(Sessions, MessagesInTheirOrderAndTheirEditing) {
  EXPECT_EQ(resolved("get_session_messages", R"({"sessionId":"mail"})"),
            R"([{"id":"m1","session_id":"mail","direction":"inbound","content":"Merhaba",)"
            R"("created_at":"2024-05-02T10:00:00+00:00"},{"id":"m2","session_id":"mail",)"
            R"("direction":"outbound","content":"Hoş geldiniz","created_at":"2024-05-02T10:01:00+00:00"}])");
  EXPECT_EQ(resolved("get_session_messages", R"({"sessionId":"nobody"})"), "[]");

  EXPECT_EQ(rejected("update_message", R"({"messageId":"m1","content":" \n\t "})"),
            "Mesaj boş olamaz");
  EXPECT_EQ(resolved("update_message", R"({"messageId":"m1","content":"  İyi günler \n"})"), "null");
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE id = 'm1' AND content = 'İyi günler'"), 1);
  EXPECT_EQ(rejected("update_message", R"({"messageId":"nope","content":"x"})"), "Mesaj bulunamadı");

  EXPECT_EQ(resolved("delete_message", R"({"messageId":"m2"})"), "null");
  EXPECT_EQ(rejected("delete_message", R"({"messageId":"m2"})"), "Mesaj bulunamadı");
}

TEST_F(Sessions, DeletingASessionTakesItsMessages) {
  EXPECT_EQ(resolved("delete_session", R"({"sessionId":"mail"})"), "null");
  EXPECT_EQ(resolved("get_session_messages", R"({"sessionId":"mail"})"), "[]");
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);
  EXPECT_EQ(rejected("delete_session", R"({"sessionId":"mail"})"), "Konuşma bulunamadı");
}

TEST_F(Sessions, TheStudiosMessageIsStoredAndTheSessionTouched) {
  EXPECT_EQ(rejected("send_session_message", R"({"sessionId":"old","content":"  \n "})"), "Mesaj boş olamaz");
  EXPECT_EQ(rejected("send_session_message", R"({"sessionId":"nope","content":"Merhaba"})"), "Konuşma bulunamadı");
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 2);

  // No relay configured: the WhatsApp message stays stored only.
  EXPECT_EQ(rejected("send_session_message", R"({"sessionId":"old","content":"  Dosyalarınız hazır \n"})"),
            "Mesaj kaydedildi ancak WhatsApp mesajı gönderilemedi: Relay sunucu adresi yapılandırılmamış");
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE session_id = 'old' AND direction = 'outbound'"
                  " AND content = 'Dosyalarınız hazır' AND created_at = '2024-06-01T12:00:00+00:00'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM message_sessions WHERE id = 'old' AND state = 'IDLE'"
                  " AND updated_at = '2024-06-01T12:00:00+00:00'"),
            1);
  // On an e-mail session a failed e-mail keeps the stored message.
  EXPECT_EQ(rejected("send_session_message", R"({"sessionId":"mail","content":"Yanıt"})"),
            "Mesaj kaydedildi ancak e-posta gönderilemedi: SMTP ayarları yapılandırılmamış");
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE session_id = 'mail' AND content = 'Yanıt'"), 1);
  // A session that cannot be touched keeps no half of the write.
  sql("CREATE TRIGGER no_touch BEFORE UPDATE OF updated_at ON message_sessions WHEN NEW.id = 'old'"
      " BEGIN SELECT RAISE(ABORT, 'kilitli'); END");
  EXPECT_NE(rejected("send_session_message", R"({"sessionId":"old","content":"İkinci"})"), "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE content = 'İkinci'"), 0);
}

TEST_F(Sessions, TheStudiosEmailIsNoAutomaticReply) {
  const std::filesystem::path pki = dir.path / "pki", inbox = dir.path / "mail";
  test::make_test_pki(pki);
  test::ScopedEnv ca("VELMORA_TEST_CA_FILE", (pki / "ca.pem").string());
  test::PeerProcess peer(test::smtp_peer_argv(pki, inbox));
  ASSERT_TRUE(peer.ready());
  sql("INSERT INTO settings (key, value) VALUES ('smtp_host', '127.0.0.1'), ('smtp_port', '" +
      std::to_string(peer.port("starttls")) +
      "'), ('smtp_user', 'u'), ('smtp_password', 'p'), ('smtp_from', 'studio@example.test')");
  EXPECT_EQ(resolved("send_session_message", R"({"sessionId":"mail","content":"Kodu aşağıdaki alana girin."})"),
            "null");
  const auto mail = nlohmann::json::parse(test::read_mail_json(inbox / "0001.eml"));
  EXPECT_EQ(mail["to"], "ayse@example.com");
  EXPECT_EQ(mail["subject"], "Velmora");
  EXPECT_TRUE(mail["auto_submitted"].is_null()) << mail.dump();
  EXPECT_EQ(mail["body"].get<std::string>().find("Doğrulama için e-postanızdaki bağlantıyı açın."), 0u);
}

}  // namespace
}  // namespace velmora::commands
