// Customer conversations end to end: messages through the command process_inbound_message
// on a real database, codes e-mailed through the SMTP peer, WhatsApp replies to a fake
// relay, the verification form of our download server, and the package fetched with curl.
#include <gtest/gtest.h>

#include <array>
#include <future>

#include "conversation_fixture.hpp"
#include "delivery/public_base.hpp"
#include "verification/guards.hpp"
#include "verification/handover.hpp"
#include "verification/inbound.hpp"
#include "verification/search.hpp"

namespace velmora::verification {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using std::chrono::seconds;
using test::kFull;
using test::Step;
using Conversation = test::ScriptedConversation;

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
  // The hand-over's delivery e-mail is recorded as the studio's own sends are.
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries WHERE email_sent_at IS NOT NULL AND email_error IS NULL"
                  " AND email_sending_at IS NULL"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE send_pending IS NOT NULL"), 0);
  // No code in any stored message.
  for (const auto& m : all)
    if (const std::string c = code_in(m); !c.empty()) {
      EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE direction = 'outbound' AND instr(content, '" + c + "') > 0"), 0);
    }
}

TEST_F(Conversation, ARegisteredWhatsappNumberIsServedInOneMessage) {
  const std::string me = "+90 532 123 45 67";
  const auto results = run({
      {"registered number", "whatsapp", me, std::string(kFull), {}, "DELIVERED", "Doğrulama tamamlandı!", true, true, 0, {}, false, 1},
  });
  const auto sent = relay.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].api_key, "anahtar");
  EXPECT_TRUE(sent[0].body.starts_with(R"({"message":"Doğrulama tamamlandı!)")) << sent[0].body;
  EXPECT_TRUE(sent[0].body.ends_with(R"(","phone_id":"pid","to":"+90 532 123 45 67","token":"tok"})")) << sent[0].body;
  const std::string reply = json::parse(sent[0].body)["message"];
  EXPECT_EQ(reply, results[0]["reply"]);
  EXPECT_NE(reply.find(base + "/indir?t="), std::string::npos) << reply;
  EXPECT_NE(reply.find(base + "/galeri?t="), std::string::npos) << reply;
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries WHERE channel = 'whatsapp'"), 1);
}

TEST_F(Conversation, WithoutAPublicAddressNoCodeIsIssued) {
  public_address(false);
  run({
      {"stranger names the wedding", "whatsapp", "+90 555 999 88 77", std::string(kFull), {}, "WEDDING_CONFIRMED", "Doğrulama bağlantısı şu an aktif değil.", true, false, 0, {}, false, 1},
  });
  EXPECT_EQ(count("SELECT COUNT(*) FROM message_sessions WHERE otp_hash IS NULL AND state = 'WEDDING_CONFIRMED'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries"), 0);
}

// The chat and the form with the same right code at the same moment: one delivery.
TEST_F(Conversation, OneRightCodeByChatAndFormAtOnceDeliversOnce) {
  const std::string me = "musteri@example.test";
  run({{"full", "email", me, std::string(kFull), {}, "OTP_PENDING", "Merhaba! Elif Yılmaz & Can Demir düğününüzü buldum.", true, false, 1, me}});
  const auto mail = mails().back();
  const std::string code = code_in(mail), link = link_in(mail);
  auto chat = std::async(std::launch::async, [&] { return say("email", me, code); });
  auto form = std::async(std::launch::async, [&] { return post_form(link, code, "0532 123 45 67"); });
  const json chatted = chat.get();
  const std::string page = form.get();
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries"), 1);
  const bool chat_served = chatted["resolve"]["state"] == "DELIVERED";
  const bool form_served = page.find("Kod hatalı veya süresi dolmuş") == std::string::npos;
  EXPECT_NE(chat_served, form_served) << chatted.dump() << "\n" << page;
}

// The verification form's checks, in their order; the code is spent only by a check that
// reaches it with a usable phone.
TEST_F(Conversation, TheFormChecksCodeAndPhoneBeforeSpendingTheCode) {
  const std::string me = "elif@example.org";
  run({{"full", "email", me, std::string(kFull), {}, "OTP_PENDING", "Kayıtlı iletişim bilginize", true, false, 1, "musteri@example.test"}});
  const auto mail = mails().back();
  const std::string code = code_in(mail), link = link_in(mail);
  struct Case {
    std::string otp, phone, shows;
  } cases[] = {
      {"12345", "", "Lütfen 6 haneli doğrulama kodunu girin."},
      {"12a456", "05321234567", "Lütfen 6 haneli doğrulama kodunu girin."},
      {code, "  ", "Telefon numaranızı girin."},
      {code, "532 123 45", "Geçerli bir telefon numarası girin (ör. 05XX XXX XX XX)."},
      {code == "000000" ? "111111" : "000000", "05321234567", "Kod hatalı veya süresi dolmuş. E-postanızdaki kodu kontrol edin."},
  };
  for (const Case& c : cases) {
    const std::string page = post_form(link, c.otp, c.phone);
    EXPECT_NE(page.find(c.shows), std::string::npos) << c.otp << " / " << c.phone << "\n" << page;
  }
  EXPECT_EQ(count("SELECT attempt_count FROM message_sessions WHERE state = 'OTP_PENDING' AND otp_hash IS NOT NULL"), 1);

  // The right code with a real phone: the download page, no e-mail, the phone stored.
  const std::size_t before = mails().size();
  const std::string page = post_form(link, code, "0555 444 33 22");
  EXPECT_NE(page.find("/indir/dosya?t="), std::string::npos) << page;
  EXPECT_EQ(mails().size(), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM message_sessions WHERE state = 'DELIVERED'"), 1);
  EXPECT_EQ(text("SELECT phone_secondary FROM weddings WHERE id = '" + wedding_id + "'"), "+905554443322");
  EXPECT_NE(post_form(link, code, "0555 444 33 22").find("Kod hatalı veya süresi dolmuş"), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries"), 1);
}

// The studio's own message into a WhatsApp conversation goes out through the relay after
// it is stored; a relay that refuses it is reported with the stored message kept.
TEST_F(Conversation, TheStudiosMessageReachesAWhatsappSession) {
  run({{"registered number", "whatsapp", "05321234567", std::string(kFull), {}, "DELIVERED", "Doğrulama tamamlandı!", true, true, 0, {}, false, 1}});
  const std::string session = text("SELECT id FROM message_sessions");
  const auto send = [&](const std::string& content) {
    return json::parse(commands::testing::invoke(handler, "send_session_message",
                                                 json{{"sessionId", session}, {"content", content}}.dump()));
  };
  EXPECT_EQ(send("Albümünüz hazır")["resolve"], nullptr);
  ASSERT_EQ(relay.requests().size(), 2u);
  EXPECT_EQ(json::parse(relay.requests()[1].body)["message"], "Albümünüz hazır");
  EXPECT_EQ(json::parse(relay.requests()[1].body)["to"], "+905321234567");
  relay.script("POST /api/whatsapp/send", {{.status = 500, .body = std::string(400, 'x')}});
  EXPECT_EQ(send("İkinci mesaj")["reject"],
            "Mesaj kaydedildi ancak WhatsApp mesajı gönderilemedi: WhatsApp gönderimi başarısız: " + std::string(300, 'x'));
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE content = 'İkinci mesaj'"), 1);
}

TEST_F(Conversation, ABlankSenderOrAnUnstorableMessageStoresNothing) {
  const json answer = say("email", " \t", std::string(kFull));
  EXPECT_EQ(answer["reject"], "Gönderen bilgisi boş olamaz.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM message_sessions"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);

  // A message that cannot be stored leaves no session behind it.
  sql("CREATE TEMP TRIGGER no_message BEFORE INSERT ON messages BEGIN SELECT RAISE(ABORT, 'kilitli'); END;");
  EXPECT_TRUE(say("email", "ali@example.test", std::string(kFull)).contains("reject"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM message_sessions"), 0);
  sql("DROP TRIGGER no_message;");
}

// A second message of a sender waits for the first; one that waits too long is turned
// away before anything is stored.
TEST_F(Conversation, ASendersMessagesTakeTurns) {
  AppState impatient = state;
  impatient.conversations = std::make_shared<ConversationGuards>(std::chrono::milliseconds(100));
  {
    auto held = impatient.conversations->lock_sender("whatsapp", "+905321234567");
    ASSERT_TRUE(held);
    const auto busy = process_inbound_message(impatient, "whatsapp", "0532 123 45 67", std::string(kFull), clock);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().message, "Önceki mesajınız hâlâ işleniyor. Lütfen biraz sonra tekrar deneyin.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);
    // Another sender is not held up.
    EXPECT_TRUE(process_inbound_message(impatient, "whatsapp", "+90 555 999 88 77", "Merhaba", clock));
  }
  const auto served = process_inbound_message(impatient, "whatsapp", "0532 123 45 67", std::string(kFull), clock);
  ASSERT_TRUE(served) << served.error().message;
  EXPECT_EQ(served->state, "DELIVERED");

  // The delivered session, or one being handed over, gets no second delivery.
  EXPECT_EQ(deliver_to_customer(state, served->session_id, "whatsapp", "0532 123 45 67", wedding_id, false, clock)
                .error()
                .kind,
            texts::DeliveryFailure::already_delivered);
  const std::string other = text("SELECT id FROM message_sessions WHERE sender_id = '+905559998877'");
  {
    HandoverMark mark(*state.conversations, other);
    ASSERT_TRUE(mark.held());
    EXPECT_EQ(deliver_to_customer(state, other, "whatsapp", "+90 555 999 88 77", wedding_id, false, clock).error().kind,
              texts::DeliveryFailure::already_delivered);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries"), 1);
}

// Files added just before the hand-over are packaged and counted.
TEST_F(Conversation, TheReplyCountsTheDeliveredFiles) {
  write(folder_of(1) / "Damat.jpg", random_bytes(2000, 9));
  const auto results = run({
      {"registered number", "whatsapp", "05321234567", std::string(kFull), {}, "DELIVERED", "Doğrulama tamamlandı!", true, true, 0, {}, false, 1},
  });
  EXPECT_NE(results[0]["reply"].get<std::string>().find("2 fotoğraf ve 1 video"), std::string::npos) << results[0]["reply"];
}

TEST(CustomerDeliveryError, CustomersReadOnlySentencesWrittenForThem) {
  const auto& v = texts::workspace_vocabulary("wedding");
  using K = texts::DeliveryFailure;
  struct Case {
    K kind;
    std::string message, reply_starts;
  } cases[] = {
      {K::internal, "database is locked", "Teslimat sırasında bir sorun oluştu. Lütfen biraz sonra tekrar deneyin."},
      {K::internal, "Dosya bulunamadı: /srv/x", "Teslimat sırasında bir sorun oluştu."},
      {K::public_link, std::string(delivery::kPublicUnreachable), "⚠️ Müşteri linki şu an ulaşılamıyor."},
      {K::public_link, std::string(delivery::kTunnelNotReady), "Teslimat sırasında bir hata oluştu: Müşteri bağlantısı"},
      {K::no_files, "Düğün klasöründe gönderilecek dosya bulunamadı.", "Doğrulama başarılı! Ancak düğün klasöründe"},
      {K::no_wedding, "Sistemde size ait düğün bulunamadı.", "Sistemde size ait düğün bulunamadı. Lütfen önce"},
      {K::customer_text, "Kaydınızda telefon bilgisi bulunmuyor.", "Teslimat sırasında bir hata oluştu: Kaydınızda"},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(customer_delivery_error_text({c.kind, c.message}, v).starts_with(c.reply_starts))
        << c.message << " -> " << customer_delivery_error_text({c.kind, c.message}, v);
}

// A second e-mail conversation finished in headless Chromium: the code e-mail's link opens
// the form, the download page follows, its file link downloads the package with exactly
// the wedding's files, and the same code once more is refused. VELMORA_SCREENSHOT_DIR
// keeps the screenshots.
TEST_F(Conversation, TheFormInABrowserEndsWithThePackage) {
  const fs::path core = fs::path(VELMORA_TEST_DIR).parent_path() / "ui/node_modules/playwright-core";
  if (!fs::exists(core) || !fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "playwright-core or chromium missing";
  const std::string me = "elif@example.org";
  run({
      {"first conversation", "whatsapp", "05321234567", std::string(kFull), {}, "DELIVERED", "Doğrulama tamamlandı!", true, true, 0, {}, false, 1},
      {"second conversation by e-mail", "email", me, std::string(kFull), {}, "OTP_PENDING", "Kayıtlı iletişim bilginize", true, false, 1, "musteri@example.test", true},
  });
  const auto mail = mails().back();
  const char* keep = std::getenv("VELMORA_SCREENSHOT_DIR");
  const fs::path out = keep && *keep ? fs::path(keep) : dir.path / "browser";
  fs::create_directories(out);
  const std::string printed = test::run_command(
      "node " + test::shell_quoted(fs::path(VELMORA_TEST_DIR) / "verification/verify_form.mjs") + " " +
      test::shell_quoted(core) + " '" + link_in(mail) + "' " + code_in(mail) + " '0532 123 45 67' " +
      test::shell_quoted(out) + " 2>&1");
  const json r = json::parse(printed, nullptr, false);
  ASSERT_TRUE(r.is_object() && !r.contains("error")) << printed;
  EXPECT_NE(r["download_page"].get<std::string>().find("Elif Yılmaz & Can Demir"), std::string::npos) << printed;
  const std::string zip = test::shell_quoted(out / "package.zip");
  EXPECT_EQ(test::run_command("unzip -Z1 " + zip + " | sort"), "Gelin.jpg\nKlip.mp4\n");
  EXPECT_TRUE(test::run_command("unzip -p " + zip + " Gelin.jpg") == read(folder_of(1) / "Gelin.jpg"));
  EXPECT_TRUE(test::run_command("unzip -p " + zip + " Klip.mp4") == read(folder_of(1) / "Klip.mp4"));
  EXPECT_EQ(r["second"], "Kod hatalı veya süresi dolmuş. E-postanızdaki kodu kontrol edin.") << printed;
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries"), 2);
  EXPECT_EQ(mails().size(), 1u);  // the code e-mail only: the form sends no e-mail
}

// A WhatsApp sender of a record with the placeholder phone: the number is stored once the
// sender answers the e-mailed code in the chat; a record that waited for the public
// address goes to the code as well, not to "no phone".
TEST_F(Conversation, APlaceholderPhoneTakesTheNumberOnlyAfterTheCode) {
  sql("UPDATE weddings SET phone_primary = '+900000000000' WHERE id = '" + wedding_id + "'");
  const std::string me = "+90 533 765 43 21", full(kFull);
  public_address(false);
  run({{"no address yet", "whatsapp", me, full, {}, "WEDDING_CONFIRMED", "Doğrulama bağlantısı şu an aktif değil.", true, false, 0, {}, false, 1}});
  public_address(true);
  run({
      {"contact step: a code", "whatsapp", me, "Merhaba", {}, "OTP_PENDING", "Kayıtlı iletişim bilginize", true, false, 1, "musteri@example.test", false, 1},
  });
  EXPECT_EQ(text("SELECT phone_primary FROM weddings WHERE id = '" + wedding_id + "'"), "+900000000000");
  run({{"the code in the chat", "whatsapp", me, "{code}", {}, "DELIVERED", "Doğrulama tamamlandı!", true, true, 0, {}, false, 1}});
  EXPECT_EQ(text("SELECT phone_primary FROM weddings WHERE id = '" + wedding_id + "'"), "+905337654321");
}

// While the relay holds a reply, the database is free: the studio's list answers, with the
// reply already stored.
TEST_F(Conversation, NoReplyIsSentUnderTheDatabaseLock) {
  relay.hold();
  auto chat = std::async(std::launch::async, [&] { return say("whatsapp", "+90 555 999 88 77", "Merhaba"); });
  ASSERT_TRUE(relay.wait_for_requests(1));
  const json listed = json::parse(commands::testing::invoke(handler, "list_sessions", "{}"));
  ASSERT_TRUE(listed.contains("resolve")) << listed.dump();
  EXPECT_EQ(listed["resolve"].size(), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE direction = 'outbound'"), 1);
  relay.release();
  EXPECT_EQ(chat.get()["resolve"]["state"], "WEDDING_SEARCH");
}

// A failed hand-over after a matched number is the message's failure, unanswered; the
// session stays VERIFIED and the next message opens a new one.
TEST_F(Conversation, AFailedHandOverIsReturnedUnanswered) {
  fs::remove(folder_of(1) / "Gelin.jpg");
  fs::remove(folder_of(1) / "Klip.mp4");
  const json answer = say("whatsapp", "05321234567", std::string(kFull));
  ASSERT_TRUE(answer.contains("reject")) << answer.dump();
  EXPECT_TRUE(answer["reject"].get<std::string>().starts_with("Düğün klasöründe gönderilecek dosya bulunamadı.")) << answer;
  EXPECT_EQ(count("SELECT COUNT(*) FROM message_sessions WHERE state = 'VERIFIED'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE direction = 'outbound'"), 0);
  EXPECT_TRUE(relay.requests().empty());
  EXPECT_EQ(say("whatsapp", "05321234567", "Merhaba")["resolve"]["session_id"] ==
                text("SELECT id FROM message_sessions WHERE state = 'VERIFIED'"),
            false);
}

// The conversation's texts: the first ten customer messages in the order stored (also at
// equal times), then the current one, each once.
TEST_F(Conversation, TheSearchTextIsTheFirstTenMessagesThenTheCurrent) {
  sql("INSERT INTO message_sessions (id, channel, sender_id, state, created_at, updated_at)"
      " VALUES ('s', 'email', 'a@b.c', 'IDLE', 't', 't')");
  // Twelve messages at one time, the fourth repeating the first.
  const std::array<std::string_view, 12> texts{"bir", "iki", "üç", "bir", "beş", "altı", "yedi", "sekiz", "dokuz", "on", "onbir", "oniki"};
  for (std::size_t i = 0; i < texts.size(); ++i)
    sql(fmt::format("INSERT INTO messages (id, session_id, direction, content, created_at) VALUES"
                    " ('m{}', 's', 'inbound', '{}', '2026-01-01T00:00:00+00:00')",
                    i, texts[i]));
  sql("INSERT INTO messages (id, session_id, direction, content, created_at) VALUES"
      " ('o', 's', 'outbound', 'yanıt', '2025-01-01T00:00:00+00:00')");
  auto db = state.db->lock();
  EXPECT_EQ(recent_inbound_texts(db.conn(), "s", "oniki"), "bir iki üç beş altı yedi sekiz dokuz on oniki");
  EXPECT_EQ(recent_inbound_texts(db.conn(), "s", "iki"), "bir iki üç beş altı yedi sekiz dokuz on");
  EXPECT_EQ(recent_inbound_texts(db.conn(), "yok", "tek"), "tek");
}

}  // namespace
}  // namespace velmora::verification
