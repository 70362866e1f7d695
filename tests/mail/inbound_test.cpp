// Fetched mails as the poller sees them: small .eml fixtures parsed with parse_mail and
// judged by classify_inbound_mail on a real database, with the text the conversation
// would receive (strip_quoted_reply of mail_text_body), in one table.
#include "mail/inbound.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "db/test_support.hpp"

namespace velmora::mail {
namespace {

std::string fixture(std::string_view name) {
  std::ifstream in(std::string(VELMORA_TEST_DIR) + "/mail/fixtures/" + std::string(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

ParsedMail parsed(std::string_view name) {
  auto mail = parse_mail(fixture(name));
  EXPECT_TRUE(mail) << name;
  return mail ? std::move(*mail) : ParsedMail{};
}

class Inbound : public ::testing::Test {
 protected:
  test::TempDatabase db;
  db::Connection& conn = db.conn;
  void SetUp() override {
    ASSERT_TRUE(conn.execute_batch(
        "INSERT INTO weddings (id, date, venue, email_primary, phone_primary) VALUES"
        " ('w1', '2026-06-24', 'Salon', 'musteri@example.com', '+905321234567');"
        "INSERT INTO message_sessions (id, channel, sender_id, state, created_at, updated_at) VALUES"
        " ('s1', 'email', 'oturum@example.com', 'OTP_PENDING', '2026-06-01T00:00:00+00:00', '2026-06-01T00:00:00+00:00');"));
  }
};

TEST_F(Inbound, FixtureTable) {
  struct Case {
    std::string_view file, sender;
    bool customer;
    std::string_view text;  // strip_quoted_reply(mail_text_body(mail))
  };
  const Case cases[] = {
      {"alternative.eml", "ayse@example.org", true, "Merhaba, düğün fotoğraflarımız hazır mı?"},
      {"html_only.eml", "ayse@example.org", true,
       "<html><body><p>Merhaba,<br>alb&uuml;m <b>albüm</b> ne zaman?</p></body></html>"},
      {"nested.eml", "ayse@example.org", true, "<div>Teslim tarihi nedir?</div>"},
      {"iso88599_qp.eml", "ayse@example.org", true,
       "Düğün fotoğraflarımızı ne zaman alabiliriz? Teşekkürler, İpek Işık"},
      {"win1254_base64.eml", "ayse@example.org", true, "Çekim tarihi 12 Ekim. Gelin adı Işıl, damat Oğuz."},
      {"rfc2047_subject.eml", "ayse@example.org", true, "Merhaba."},  // the keyword is in the subject
      {"invalid_utf8.eml", "ayse@example.org", true, "Merhaba \uFFFD\uFFFD video linki?"},
      {"no_message_id.eml", "ayse@example.org", true, "Düğün videosu ne zaman?"},
      {"no_keyword.eml", "ayse@example.org", false, "Toplantı saat kaçta?"},
      {"denied_sender.eml", "e-fatura@example.net", false, "Düğün albümü faturanız ektedir."},
      // Header tests.
      {"list_unsubscribe_empty.eml", "haber@example.net", false, "Düğün albümü kampanyası."},
      {"precedence_second_bulk.eml", "ayse@example.org", true, "Düğün albümü hazır mı?"},
      {"precedence_list.eml", "ayse@example.org", false, "Düğün albümü hazır mı?"},
      {"auto_submitted_no.eml", "ayse@example.org", true, "Düğün albümü hazır mı?"},
      {"auto_submitted_two.eml", "ayse@example.org", false, "Düğün albümü hazır mı?"},
      {"auto_submitted_empty.eml", "ayse@example.org", false, "Düğün albümü hazır mı?"},
      // A known customer needs no keyword, but automatic and bulk mail is refused even from
      // one: their holiday reply would otherwise be answered every cycle.
      {"customer_plain.eml", "MUSTERI@example.com ", true, "Merhaba, nasılsınız?"},
      {"customer_bulk.eml", "musteri@example.com", false, "Merhaba, nasılsınız?"},
      {"holiday_reply.eml", "musteri@example.com", false, "Ofis dışındayım, 10 Haziran'da döneceğim."},
      {"session_sender.eml", "oturum@example.com", true, "Tamam, teşekkürler."},
      {"session_sender.eml", "", false, "Tamam, teşekkürler."},
      // Quote forms.
      {"quote_on_wrote.eml", "ayse@example.org", true, "Merhaba, albüm için teşekkürler."},
      {"quote_tarihinde.eml", "ayse@example.org", true, "Video harika olmuş!"},
      {"quote_forwarded.eml", "ayse@example.org", true, "Albüm linki bu mu?"},
      {"quote_from_fourth.eml", "ayse@example.org", true, "Satır bir albüm\nFrom: ikinci satır kalır\nüç"},
      {"quote_first_line.eml", "ayse@example.org", false, ""},
  };
  for (const Case& c : cases) {
    const ParsedMail mail = parsed(c.file);
    EXPECT_EQ(classify_inbound_mail(conn, c.sender, mail, "wedding"), c.customer) << c.file;
    EXPECT_EQ(strip_quoted_reply(mail_text_body(mail)), c.text) << c.file;
  }
}

TEST_F(Inbound, PartsHeadersAndCharsets) {
  const ParsedMail nested = parsed("nested.eml");
  EXPECT_EQ(nested.mime_type, "multipart/mixed");
  ASSERT_EQ(nested.parts.size(), 2u);
  EXPECT_EQ(nested.parts[0].mime_type, "multipart/alternative");
  ASSERT_EQ(nested.parts[0].parts.size(), 2u);
  EXPECT_EQ(nested.parts[0].parts[1].mime_type, "text/html");
  EXPECT_EQ(nested.parts[1].mime_type, "image/jpeg");
  EXPECT_EQ(nested.parts[1].body, "");  // no text: never read as one

  const ParsedMail subject = parsed("rfc2047_subject.eml");
  EXPECT_EQ(mail_header(subject, "subject"), "Düğün albümü ne zaman? ş");
  EXPECT_EQ(mail_header(subject, "MESSAGE-ID"), "<subj-1@example.org>");
  EXPECT_EQ(subject.headers.front().name, "From");  // in message order
  EXPECT_EQ(mail_header(parsed("no_message_id.eml"), "Message-ID"), "");
  EXPECT_EQ(parsed("no_message_id.eml").mime_type, "text/plain");
  EXPECT_EQ(mail_header(parsed("alternative.eml"), "Subject"), "Fotoğraflar");  // raw UTF-8 header

  // A charset iconv does not know makes the part unreadable; the empty text, no crash.
  auto unknown = parse_mail("From: a@b.c\nContent-Type: text/plain; charset=x-bilinmeyen\n\nMerhaba\n");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->body, "");
  // Upper-case types are lower-cased; bytes that hold no message fail in Turkish.
  auto upper = parse_mail("Content-Type: TEXT/Plain\n\nx\n");
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->mime_type, "text/plain");
  auto garbage = parse_mail(std::string("\0\xff\xfe", 3));
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().message, "E-posta okunamadı.");
}

// A hostile mail nested far deeper than any real one: read without a crash, to a bounded
// depth (GMime stops at 1,024 levels), so nothing walking the tree can exhaust the stack.
TEST(ParseMail, DeepNestingIsBounded) {
  constexpr int levels = 3000;
  std::string raw = "From: a@b.c\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b0\"\n\n";
  for (int i = 1; i < levels; ++i)
    raw += "--b" + std::to_string(i - 1) + "\nContent-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\n\n";
  raw += "--b" + std::to_string(levels - 1) + "\nContent-Type: text/plain\n\ndüğün\n";
  for (int i = levels - 1; i >= 0; --i) raw += "--b" + std::to_string(i) + "--\n";
  auto mail = parse_mail(raw);
  ASSERT_TRUE(mail);
  int depth = 0;
  for (const ParsedMail* p = &*mail; !p->parts.empty(); p = &p->parts.front()) ++depth;
  EXPECT_LE(depth, 1024);
  (void)mail_text_body(*mail);
}

TEST(MailTextBody, PlainPartOfEachLevelFirstThenDepthFirst) {
  ParsedMail blank_plain{{}, "text/plain", "  \n ", {}};
  ParsedMail html{{}, "text/html", "<p>x</p>", {}};
  ParsedMail plain{{}, "text/plain", "düz", {}};
  ParsedMail inner{{}, "multipart/alternative", "", {html, plain}};
  EXPECT_EQ(mail_text_body(ParsedMail{{}, "multipart/mixed", "", {blank_plain, html}}), "<p>x</p>");
  EXPECT_EQ(mail_text_body(ParsedMail{{}, "multipart/mixed", "", {inner, plain}}), "düz");
  EXPECT_EQ(mail_text_body(ParsedMail{{}, "multipart/mixed", "", {inner}}), "düz");
  ParsedMail html_only{{}, "multipart/alternative", "", {html}};
  EXPECT_EQ(mail_text_body(ParsedMail{{}, "multipart/mixed", "", {html_only, blank_plain}}), "<p>x</p>");
  EXPECT_EQ(mail_text_body(ParsedMail{{}, "multipart/mixed", "", {blank_plain}}), "");
  EXPECT_EQ(mail_text_body(ParsedMail{{}, "text/html", "<b>y</b>", {}}), "<b>y</b>");
}

TEST(StripQuotedReply, StopLines) {
  struct Case { std::string_view body, text; };
  const Case cases[] = {
      {"Merhaba\n\nOn Mon, Jun 1, 2026 Ali wrote:\n> eski", "Merhaba"},
      {"Selam\nOn 1 Haz Ali yazdı:\neski", "Selam"},
      {"Selam\n1 Haz tarihinde sunu yazdi:\neski", "Selam"},
      {"> alıntı\nyeni", ""},
      {"  Merhaba  \r\n\r\n", "Merhaba"},
      {"a\nFrom: b\nc", "a\nFrom: b\nc"},
      {"a\nb\nc\nFrom: d\ne", "a\nb\nc"},
      {"a\nb\nc\nfrom: d", "a\nb\nc\nfrom: d"},  // case-sensitive
      {"On\nx", "On\nx"},
      {"Onur wrote: x", "Onur wrote: x"},
      {"a\n---------- Forwarded message ----------\nb", "a\n---------- Forwarded message ----------\nb"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_quoted_reply(c.body), c.text) << c.body;
}

TEST(KeywordText, MarkupAndWhiteSpaceGo) {
  const ParsedMail mail{{{"Subject", "Konu"}}, "text/html", "<p>Merhaba,\n\n <b>albüm</b>>  hazır<br", {}};
  EXPECT_EQ(keyword_text(mail), "Konu Merhaba, albüm hazır");
}

TEST_F(Inbound, ProcessedIdsAndSessions) {
  TestClock clock(*parse_rfc3339("2026-06-24T10:00:00+00:00"));
  EXPECT_FALSE(is_mail_processed(conn, "<a@x>"));
  ASSERT_TRUE(mark_mail_processed(conn, "<a@x>", clock));
  clock.advance(std::chrono::hours(1));
  ASSERT_TRUE(mark_mail_processed(conn, "<a@x>", clock));  // keeps its first time
  EXPECT_TRUE(is_mail_processed(conn, "<a@x>"));
  EXPECT_EQ(*conn.query_row("SELECT processed_at FROM processed_mail_ids WHERE message_id = '<a@x>'",
                            [](const db::Statement& r) { return r.column_text(0); }),
            "2026-06-24T10:00:00+00:00");
  ASSERT_TRUE(mark_mail_processed(conn, "", clock));
  EXPECT_FALSE(is_mail_processed(conn, ""));
  EXPECT_EQ(*conn.query_row("SELECT count(*) FROM processed_mail_ids", [](const db::Statement& r) { return r.column_i64(0); }), 1);

  // find_email_session reads the newest e-mail session of the address in its stored form.
  ASSERT_TRUE(conn.execute_batch(
      "INSERT INTO message_sessions (id, channel, sender_id, state, created_at, updated_at) VALUES"
      " ('s2', 'email', 'arayan@example.com', 'WEDDING_SEARCH', '', '2026-06-02T00:00:00+00:00'),"
      " ('s3', 'email', 'bos@example.com', 'IDLE', '', '2026-06-02T00:00:00+00:00'),"
      " ('s4', 'email', 'çiğdem@örnek.com', 'VERIFIED', '', '2026-06-02T00:00:00+00:00'),"
      " ('s5', 'whatsapp', 'wp@example.com', 'VERIFIED', '', '2026-06-02T00:00:00+00:00');"
      "INSERT INTO messages (id, session_id, direction, content, created_at) VALUES"
      " ('m1', 's3', 'inbound', 'x', '');"));
  EXPECT_TRUE(find_email_session(conn, " OTURUM@example.com"));
  EXPECT_FALSE(find_email_session(conn, "arayan@example.com"));  // searching, nothing received
  ASSERT_TRUE(conn.execute("INSERT INTO messages (id, session_id, direction, content, created_at)"
                           " VALUES ('m2', 's2', 'inbound', 'x', '')"));
  EXPECT_TRUE(find_email_session(conn, "arayan@example.com"));
  EXPECT_FALSE(find_email_session(conn, "bos@example.com"));  // IDLE passes only accept_sender
  EXPECT_TRUE(find_email_session(conn, "ÇiĞDEM@ÖRNEK.COM"));   // the full lower-case form
  EXPECT_FALSE(find_email_session(conn, "wp@example.com"));
  EXPECT_FALSE(find_email_session(conn, ""));
}

// Each fetched mail asks these under the lock: they must not scan a studio's weddings.
TEST_F(Inbound, SenderLookupsUseTheFoldedIndexes) {
  const auto plan = [&](std::string_view sql) {
    std::string out;
    auto rows = conn.query_all("EXPLAIN QUERY PLAN " + std::string(sql),
                               [](const db::Statement& r) { return r.column_text(3); });
    for (const std::string& row : rows.value_or(std::vector<std::string>{})) out += row + "\n";
    return out;
  };
  const std::string known = plan(
      "SELECT 1 FROM weddings WHERE lower(trim(email_primary)) = ?1"
      " OR lower(trim(COALESCE(email_secondary, ''))) = ?1 LIMIT 1");
  EXPECT_NE(known.find("idx_weddings_email_primary_folded"), std::string::npos) << known;
  EXPECT_NE(known.find("idx_weddings_email_secondary_folded"), std::string::npos) << known;
  const std::string session = plan(
      "SELECT id, wedding_id, state FROM message_sessions WHERE channel = 'email' AND lower(trim(sender_id)) = ?1"
      " ORDER BY updated_at DESC LIMIT 1");
  EXPECT_NE(session.find("idx_message_sessions_sender_folded"), std::string::npos) << session;
  EXPECT_EQ(session.find("TEMP B-TREE"), std::string::npos) << session;
}

}  // namespace
}  // namespace velmora::mail
