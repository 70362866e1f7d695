// What the conversation answers, row by row through the command: the same-date sentence
// only for weddings of one date, a code inside a short sentence, a registered number
// while the studio's connection is down, and every delivery e-mail's outcome recorded.
#include <gtest/gtest.h>

#include "conversation_fixture.hpp"
#include "texts/conversation_texts.hpp"

namespace velmora::verification {
namespace {

using nlohmann::json;
using std::chrono::seconds;
using test::kFull;
using Replies = test::ScriptedConversation;

constexpr std::string_view kSameDate = "Aynı tarihte birden fazla düğün var";
constexpr std::string_view kClarify = "Kaydınızı netleştirmek için";

// The register differs by row (the second wedding's date); the first names no venue.
TEST_F(Replies, TheSameDateSentenceOnlyWhenWeddingsShareTheDate) {
  struct Row {
    std::string_view what;
    std::string other_date, message, reply_starts;
  } rows[] = {
      {"one wedding that day, another in the month", "2026-06-10", "Merhaba 24 Haziran 2026 Elif & Can",
       std::string(kClarify)},
      {"one wedding that day, another a year before", "2025-06-24", "Merhaba 24 Haziran 2026 Elif & Can",
       std::string(kClarify)},
      {"two weddings that day", "2026-06-24", "24 Haziran 2026 düğünümüzün fotoğrafları", std::string(kSameDate)},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.what));
    sql("UPDATE weddings SET date = '" + row.other_date + "' WHERE id = '" + other_id + "'");
    const json r = say("email", fmt::format("yazan{}@example.org", ++n), row.message)["resolve"];
    EXPECT_EQ(r["state"], "WEDDING_SEARCH") << r.dump();
    const std::string reply = r["reply"];
    EXPECT_TRUE(reply.starts_with(row.reply_starts)) << reply;
    for (std::string_view other : {"Zeynep", "Mert", "Deniz Köşkü"})
      EXPECT_EQ(reply.find(other), std::string::npos) << "another couple named: " << reply;
  }
}

// In OTP_PENDING: a message of at most twelve words with exactly one number, six digits
// long, answers the code; anything else is a message, answered with the reminder. The
// wrong answers count, so the right one comes within the limit.
TEST_F(Replies, ACodeInsideAShortSentenceIsTheAnswer) {
  const std::string me = "musteri@example.test";
  constexpr std::string_view kWrong = "Doğrulama kodu hatalı", kReminder = "Merhaba,\n\n«Velmora Doğrulama Kodu»";
  run({{"asks", "email", me, std::string(kFull), {}, "OTP_PENDING", "Merhaba!", true, false, 1, me}});
  struct Row {
    std::string message;
    std::string_view reply_starts;
  } rows[] = {
      {"Kodum: {wrong}", kWrong},
      {"kod {wrong} teşekkürler", kWrong},
      {"Kod: 409 794", kReminder},                        // two numbers
      {"Kodum {wrong}, düğünümüz 24.06.2026", kReminder},  // another number
      {"Kodum 1234567", kReminder},                       // seven digits
      {"Merhaba, size yazdığım e-postadaki kod {wrong} ama sayfa açılmadı, ne yapmalıyım peki acaba?", kReminder},  // 13 words
      {"Teşekkürler\n\n> Velmora doğrulama kodunuz: {wrong}", kReminder},   // only in the quoted mail
      {"Tamam\nOn Mon, Velmora wrote:\nkod {wrong}", kReminder},
      {"Kodum: {code} teşekkürler", "Doğrulama tamamlandı!"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    const bool last = row.reply_starts.starts_with("Doğrulama tamamlandı");
    run({{"", "email", me, row.message, {}, last ? "DELIVERED" : "OTP_PENDING", std::string(row.reply_starts),
          row.reply_starts != kWrong, last, 1, me}});
  }
  EXPECT_EQ(count("SELECT attempt_count FROM message_sessions WHERE state = 'DELIVERED'"), 2);
}

// A registered number while the studio's connection is down is told the files come once
// it is up (stored and sent); its next message after that is served.
TEST_F(Replies, ARegisteredNumberWaitsForTheStudiosConnection) {
  const std::string me = "+90 532 123 45 67";
  public_address(false);
  run({{"connection down", "whatsapp", me, std::string(kFull), {}, "WEDDING_CONFIRMED",
        std::string(texts::kFilesAwaitConnection), true, false, 0, {}, false, 1}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE direction = 'outbound' AND content = '" +
                  std::string(texts::kFilesAwaitConnection) + "'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries"), 0);
  public_address(true);
  run({{"connection up: the next message", "whatsapp", me, "Merhaba, bağlantı hazır mı?", {}, "DELIVERED",
        "Doğrulama tamamlandı!", true, true, 0, {}, false, 1}});
}

// The hand-over's delivery e-mail, and the studio's resend, record their outcome: the
// error when the mail does not go out, the time when it does.
TEST_F(Replies, EveryDeliveryEmailIsRecorded) {
  const std::string me = "musteri@example.test";
  run({{"asks", "email", me, std::string(kFull), {}, "OTP_PENDING", "Merhaba!", true, false, 1, me}});
  sql("UPDATE settings SET value = 'yanlis' WHERE key = 'smtp_password'");
  ::testing::internal::CaptureStderr();
  run({{"the code while the mail server refuses", "email", me, "{code}", {}, "DELIVERED", "Doğrulama tamamlandı!",
        true, true, 0, {}}});
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries WHERE email_sent_at IS NULL AND email_error IS NOT NULL"
                  " AND email_sending_at IS NULL"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE send_pending IS NOT NULL"), 0);
  const std::string id = text("SELECT id FROM deliveries");
  const auto resend = [&] {
    return json::parse(commands::testing::invoke(handler, "resend_delivery_email", json{{"deliveryId", id}}.dump()));
  };
  sql("UPDATE deliveries SET email_error = NULL");
  EXPECT_TRUE(resend()["reject"].get<std::string>().starts_with("E-posta gönderilemedi: "));
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries WHERE email_error IS NOT NULL AND email_sending_at IS NULL"), 1);
  sql("UPDATE settings SET value = 'p' WHERE key = 'smtp_password'");
  EXPECT_EQ(resend()["resolve"], nullptr);
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries WHERE email_sent_at IS NOT NULL AND email_error IS NULL"), 1);
  EXPECT_EQ(mails().back()["to"], me);
}

}  // namespace
}  // namespace velmora::verification
