// The mail filter's database side on a real database: the deny list, accept_sender and
// the two readers built on it.
#include <gtest/gtest.h>

#include "db/test_support.hpp"
#include "mail/filter.hpp"

namespace velmora::mail {
namespace {

TEST(DenyList, MatchesWordsAnywhereAndDomainsOnlyAsDomains) {
  struct Case {
    const char* address;
    bool denied;
  };
  const Case cases[] = {
      {"noreply@studio.com", true},
      {"  NoReply@Studio.com ", true},
      {"ayse.fatura@gmail.com", true},       // a denied word anywhere
      {"mehmet@garantibbva.com.tr", true},
      {"alerts@mail.paypal.com", true},      // a sub-domain
      {"orders@amazon.com.tr", true},        // a country variant
      {"orders@amazon.de", false},
      {"someone@apple.com", true},
      {"someone@pineapple.com", false},      // only a longer name ending in the domain
      {"someone@x.com", true},
      {"someone@box.com", false},
      {"ayse@gmail.com", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_denied_sender(c.address), c.denied) << c.address;
}

class Sessions : public ::testing::Test {
 protected:
  test::TempDatabase db;
  db::Connection& conn = db.conn;

  void SetUp() override {
    ASSERT_TRUE(conn.execute_batch(
        "INSERT INTO weddings (id, date, venue, email_primary, phone_primary, email_secondary)"
        " VALUES ('w1', '2024-06-01', 'Salon', 'Bank.Customer@Example.com', '+905551112233',"
        " ' Second@Example.com ');"));
  }
  void session(const char* id, const char* channel, const char* sender, const char* state,
               const char* wedding = nullptr) {
    ASSERT_TRUE(conn.execute(
        "INSERT INTO message_sessions (id, channel, sender_id, wedding_id, state, created_at,"
        " updated_at) VALUES (?1, ?2, ?3, ?4, ?5, '2024-01-01T00:00:00+00:00',"
        " '2024-01-01T00:00:00+00:00')",
        id, channel, sender, wedding ? std::optional<std::string>(wedding) : std::nullopt,
        state));
  }
  void message(const char* session, const char* direction) {
    static int n = 0;
    ASSERT_TRUE(conn.execute(
        "INSERT INTO messages (id, session_id, direction, content, created_at)"
        " VALUES (?1, ?2, ?3, 'x', '2024-01-01T00:00:00+00:00')",
        "m" + std::to_string(++n), session, direction));
  }
  bool accepted(const char* id) {
    auto row = conn.query_row(
        "SELECT channel, sender_id, wedding_id, state FROM message_sessions WHERE id = ?1",
        [&](const db::Statement& s) -> Result<bool> {
          return accept_sender(conn, id, *s.column_text(0), *s.column_text(1),
                               *s.column_opt_text(2), *s.column_text(3));
        },
        id);
    return row && *row;
  }
};

TEST_F(Sessions, AcceptSenderDecidesInItsOrder) {
  session("wa", "whatsapp", "noreply-bank", "IDLE");                   // other channels pass
  session("linked", "email", "noreply@bank.com", "IDLE", "w1");        // a wedding first
  session("known", "email", "bank.customer@example.com", "IDLE");      // a customer's address
  session("known2", "email", "SECOND@example.com", "WEDDING_SEARCH");  // the secondary one
  session("denied", "email", "kampanya@shop.com", "VERIFIED");         // then the deny list
  session("verified", "email", "ali@gmail.com", "VERIFIED");
  session("idle", "email", "veli@gmail.com", "IDLE");
  session("idle_in", "email", "can@gmail.com", "IDLE");
  message("idle_in", "inbound");
  session("search_out", "email", "cem@gmail.com", "WEDDING_SEARCH");
  message("search_out", "outbound");
  const std::pair<const char*, bool> expected[] = {
      {"wa", true},        {"linked", true}, {"known", true},   {"known2", true},
      {"denied", false},   {"verified", true}, {"idle", false}, {"idle_in", true},
      {"search_out", false}};
  for (const auto& [id, want] : expected) EXPECT_EQ(accepted(id), want) << id;
}

TEST_F(Sessions, PendingCountSkipsIdleDeliveredBlockedAndRejectedSessions) {
  session("a", "whatsapp", "+905551112233", "OTP_PENDING");
  session("b", "email", "ali@gmail.com", "VERIFIED");
  session("c", "email", "noreply@shop.com", "WEDDING_SEARCH");  // rejected
  session("d", "whatsapp", "+905551112234", "IDLE");
  session("e", "whatsapp", "+905551112235", "DELIVERED");
  session("f", "whatsapp", "+905551112236", "BLOCKED");
  session("g", "email", "x@gmail.com", "WEDDING_SEARCH");
  message("g", "inbound");
  EXPECT_EQ(filter_existing_sessions(conn), 3);
}

TEST_F(Sessions, CleanupRemovesOnlyRejectedEmailSessionsWithTheirMessages) {
  EXPECT_EQ(cleanup_email_sessions(conn).value_or(99), 0u);
  session("keep_customer", "email", "bank.customer@example.com", "IDLE");  // denied word, known
  session("keep_wa", "whatsapp", "noreply", "IDLE");
  session("drop", "email", "newsletter@shop.com", "WEDDING_SEARCH");
  message("drop", "inbound");
  session("drop_idle", "email", "veli@gmail.com", "IDLE");
  EXPECT_EQ(cleanup_email_sessions(conn).value_or(99), 2u);
  auto left = conn.query_all("SELECT id FROM message_sessions ORDER BY id",
                             [](const db::Statement& s) { return s.column_text(0); });
  ASSERT_TRUE(left);
  EXPECT_EQ(*left, (std::vector<std::string>{"keep_customer", "keep_wa"}));
  auto orphan = conn.query_row("SELECT COUNT(*) FROM messages",
                               [](const db::Statement& s) { return s.column_i64(0); });
  EXPECT_EQ(orphan.value_or(-1), 0);
}

TEST_F(Sessions, AFailingCleanupLeavesEverySessionInPlace) {
  session("drop1", "email", "newsletter@shop.com", "IDLE");
  session("drop2", "email", "marketing@shop.com", "IDLE");
  ASSERT_TRUE(conn.execute_batch(
      "CREATE TRIGGER refuse BEFORE DELETE ON message_sessions WHEN old.id = 'drop2'"
      " BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
  const auto result = cleanup_email_sessions(conn);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "refused");
  auto count = conn.query_row("SELECT COUNT(*) FROM message_sessions",
                              [](const db::Statement& s) { return s.column_i64(0); });
  EXPECT_EQ(count.value_or(-1), 2);
}

}  // namespace
}  // namespace velmora::mail
