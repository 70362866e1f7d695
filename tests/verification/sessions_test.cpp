// The message-session store on a real database made by the real schema, with a clock
// that only moves when told.
#include "verification/sessions.hpp"

#include <gtest/gtest.h>

#include "db/test_support.hpp"

namespace velmora::verification {
namespace {

using namespace std::chrono_literals;

// Every test gets its own fixture, so its own database and a clock starting at 10:00:00. db must
// stay declared before conn, because conn is a reference into it and members are initialised in
// declaration order.
class Store : public ::testing::Test {
 protected:
  test::TempDatabase db;
  db::Connection& conn = db.conn;
  TestClock clock{*parse_rfc3339("2026-06-24T10:00:00+00:00")};

  // Returns the id of the session that a message from this sender would land in. A failure is
  // recorded without stopping the test, and the empty string then makes the later comparisons fail
  // too.
  std::string session(std::string_view channel, std::string_view sender) {
    auto id = find_or_create_session(conn, channel, sender, clock);
    EXPECT_TRUE(id) << (id ? "" : id.error().message);
    return id ? *id : std::string();
  }
  // Reads one column as text. A NULL, an unknown id and a failed query all come back as "<null>",
  // so a check against that text cannot tell them apart.
  std::string column(std::string_view id, std::string_view name) {
    auto v = conn.query_row(fmt_sql(name), [](const db::Statement& r) { return r.column_opt_text(0); }, id);
    return v && *v ? **v : "<null>";
  }
  // A column name cannot be bound as a parameter, so it is joined into the SQL; pass only literal
  // names from the tests. The cast lets the integer attempt_count be compared as "0".
  static std::string fmt_sql(std::string_view name) {
    return "SELECT CAST(" + std::string(name) + " AS TEXT) FROM message_sessions WHERE id = ?1";
  }
  std::int64_t count_sessions() {
    return *conn.query_row("SELECT count(*) FROM message_sessions", [](const db::Statement& r) { return r.column_i64(0); });
  }
};

// Parsing does no trimming and no case folding, and whatever it does not know reads as idle.
// "Blocked" therefore does not block, just as "VERIFIED" with a space or newline does not verify.
TEST(SessionStateText, OnlyTheExactTextsRead) {
  struct Case { std::string_view stored; SessionState state; };
  const Case cases[] = {
      {"IDLE", SessionState::idle},           {"WEDDING_SEARCH", SessionState::wedding_search},
      {"WEDDING_CONFIRMED", SessionState::wedding_confirmed},
      {"CONTACT_VERIFY", SessionState::contact_verify},
      {"OTP_PENDING", SessionState::otp_pending}, {"VERIFIED", SessionState::verified},
      {"DELIVERED", SessionState::delivered}, {"BLOCKED", SessionState::blocked},
      {"", SessionState::idle},               {"idle", SessionState::idle},
      {"Blocked", SessionState::idle},        {" VERIFIED", SessionState::idle},
      {"VERIFIED\n", SessionState::idle},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_session_state(c.stored), c.state) << c.stored;
    // Writing back is checked only for the real state texts. The fallback rows cannot make the
    // round trip: "idle" parses to idle, but idle is written as "IDLE".
    if (c.state != SessionState::idle || c.stored == "IDLE") EXPECT_EQ(state_text(c.state), c.stored);
  }
}

// The odd texts go in by plain SQL because set_session_state takes the enum and has no way to
// express them.
TEST_F(Store, StoredStateTextsReadBackAsIdleUnlessExact) {
  const std::string id = session("email", "a@x.com");
  for (std::string_view stored : {"", "idle", "Blocked", " VERIFIED"}) {
    ASSERT_TRUE(conn.execute("UPDATE message_sessions SET state = ?2 WHERE id = ?1", id, stored));
    EXPECT_EQ(get_session_state(conn, id)->state, SessionState::idle) << stored;
  }
  // A NULL state is not an error either: the row exists and reads as idle. Only an id without a
  // row fails, as the next check shows.
  ASSERT_TRUE(conn.execute("UPDATE message_sessions SET state = NULL WHERE id = ?1", id));
  EXPECT_EQ(get_session_state(conn, id)->state, SessionState::idle);
  auto missing = get_session_state(conn, "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Query returned no rows");
}

// The sender is normalised by channel before the lookup, so two spellings of one address or number
// share a session. The stored sender_id is the normalised form, not the text as received.
TEST_F(Store, OneSessionPerNormalisedSender) {
  const std::string a = session("email", "Ali@X.com ");
  EXPECT_EQ(session("email", "ali@x.com"), a);
  EXPECT_EQ(column(a, "sender_id"), "ali@x.com");
  EXPECT_EQ(column(a, "state"), "IDLE");
  EXPECT_EQ(column(a, "created_at"), "2026-06-24T10:00:00+00:00");
  // The clock has not moved between the two calls, so reuse with an unchanged time is all this can
  // show.
  EXPECT_EQ(column(a, "updated_at"), column(a, "created_at"));
  EXPECT_EQ(column(a, "attempt_count"), "0");

  // The national form with a leading 0 and the international one meet in +905321234567.
  const std::string w = session("whatsapp", "05321234567");
  EXPECT_EQ(session("whatsapp", "+905321234567"), w);
  EXPECT_EQ(column(w, "sender_id"), "+905321234567");
  // The channel is part of the key, as passed; another channel keeps its text trimmed only.
  EXPECT_NE(session("whatsapp", "ali@x.com"), a);
  const std::string web = session("web", "  Ali@X.com ");
  EXPECT_EQ(column(web, "sender_id"), "Ali@X.com");
  // The four are the e-mail session, the WhatsApp number, the e-mail address used on WhatsApp, and
  // the web sender. The repeated spellings added none.
  EXPECT_EQ(count_sessions(), 4);
}

// Both delivered and verified count as closed: the next message from the same sender opens a new
// IDLE session, and the old row keeps its state.
TEST_F(Store, ClosedSessionsAreNotReusedAndTheNewestOpenOneIs) {
  const std::string first = session("email", "ali@x.com");
  ASSERT_TRUE(set_session_state(conn, first, SessionState::delivered, std::nullopt, clock));
  const std::string second = session("email", "ali@x.com");
  EXPECT_NE(second, first);
  EXPECT_EQ(column(first, "state"), "DELIVERED");
  EXPECT_EQ(column(second, "state"), "IDLE");
  ASSERT_TRUE(set_session_state(conn, second, SessionState::verified, std::nullopt, clock));
  const std::string third = session("email", "ali@x.com");
  EXPECT_NE(third, second);

  // Of two open sessions, the one updated last.
  ASSERT_TRUE(conn.execute(
      "INSERT INTO message_sessions (id, channel, sender_id, state, created_at, updated_at)"
      " VALUES ('older', 'email', 'ali@x.com', 'WEDDING_SEARCH', '2020-01-01T00:00:00+00:00',"
      " '2020-01-01T00:00:00+00:00')"));
  EXPECT_EQ(session("email", "ali@x.com"), third);
  // Without this second, the write below would stamp 'older' with 10:00:00, the same time third
  // carries, and the newest would not be decided.
  clock.advance(1s);
  ASSERT_TRUE(set_session_state(conn, "older", SessionState::wedding_search, std::nullopt, clock));
  EXPECT_EQ(session("email", "ali@x.com"), "older");
}

// A block is looked for before an open session: the open one made first is passed over while the
// block lasts and is picked up again afterwards.
TEST_F(Store, ABlockHoldsTheSenderUntilItRunsOut) {
  const std::string open = session("whatsapp", "+905321234567");
  const std::string until = "2026-06-24T10:15:00+00:00";
  // Three blocks compete at 10:00. b1 runs to 10:15 and b0 to 10:05, so b1 must win. The third has
  // a blocked_until that is no timestamp, and must not hold the sender, or the reuse of the open
  // session at 10:15 would fail.
  ASSERT_TRUE(conn.execute(
      "INSERT INTO message_sessions (id, channel, sender_id, state, blocked_until, created_at, updated_at)"
      " VALUES ('b1', 'whatsapp', '+905321234567', 'BLOCKED', ?1, '2026-06-24T09:00:00+00:00',"
      " '2026-06-24T09:00:00+00:00'),"
      " ('b0', 'whatsapp', '+905321234567', 'BLOCKED', '2026-06-24T10:05:00+00:00', '', ''),"
      " ('bad', 'whatsapp', '+905321234567', 'BLOCKED', 'yarın', '', '')",
      until));
  // While the longest block lasts, every message gets it; nothing opens.
  EXPECT_EQ(session("whatsapp", "0532 123 45 67"), "b1");
  // One nanosecond before the end still counts as blocked; together with the check at the exact
  // time this pins the comparison as strict.
  clock.set(*parse_rfc3339(until) - 1ns);
  EXPECT_EQ(session("whatsapp", "0532 123 45 67"), "b1");
  // At exactly blocked_until the block no longer holds: the older open session is reused.
  clock.set(*parse_rfc3339(until));
  EXPECT_EQ(session("whatsapp", "0532 123 45 67"), open);
  // Without an open one, a second later a new IDLE session opens.
  ASSERT_TRUE(set_session_state(conn, open, SessionState::delivered, std::nullopt, clock));
  // Expired blocks are not reused as sessions, so with the open one delivered there is nothing
  // left to return to.
  clock.set(*parse_rfc3339(until) + 1s);
  const std::string fresh = session("whatsapp", "0532 123 45 67");
  EXPECT_NE(fresh, "b1");
  EXPECT_NE(fresh, open);
  EXPECT_EQ(column(fresh, "state"), "IDLE");
  // A block on another channel or of another sender blocks nothing here.
  EXPECT_NE(session("email", "+905321234567"), "b1");
}

// Passing no wedding means "leave it as it is", not "set it to null". A caller moving a session
// back to an earlier state therefore keeps the wedding found before.
TEST_F(Store, StateWritesKeepOrReplaceTheWeddingButNeverClearIt) {
  ASSERT_TRUE(conn.execute_batch(
      "INSERT INTO weddings (id, date, venue, email_primary, phone_primary) VALUES"
      " ('w1', '2026-06-24', 'Salon', 'a@x.com', '+905321234567'),"
      " ('w2', '2026-06-25', 'Salon', 'b@x.com', '+905321234568');"));
  const std::string id = session("email", "a@x.com");
  // The half second checks that fractions survive in the stored text: 10:00:00 plus 2500 ms
  // becomes 10:00:02.500.
  clock.advance(2500ms);
  ASSERT_TRUE(set_session_state(conn, id, SessionState::wedding_confirmed, std::string("w1"), clock));
  EXPECT_EQ(column(id, "updated_at"), "2026-06-24T10:00:02.500+00:00");
  ASSERT_TRUE(set_session_state(conn, id, SessionState::wedding_search, std::nullopt, clock));
  auto status = get_session_state(conn, id);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->state, SessionState::wedding_search);
  EXPECT_EQ(status->wedding_id, std::optional<std::string>("w1"));
  ASSERT_TRUE(set_session_state(conn, id, SessionState::verified, std::string("w2"), clock));
  EXPECT_EQ(get_session_state(conn, id)->wedding_id, std::optional<std::string>("w2"));
  // Writing to an id that does not exist reports success, whereas get_session_state fails on one.
  // A caller cannot use the result to learn whether the session was there.
  EXPECT_TRUE(set_session_state(conn, "nope", SessionState::verified, std::nullopt, clock));
}

TEST_F(Store, MessagesAreLoggedWithoutTouchingTheSession) {
  const std::string id = session("email", "a@x.com");
  // Moves the clock so that the messages (10:01) and the session (10:00) carry different times; a
  // log call that touched updated_at would show up below.
  clock.advance(1min);
  // The byte \xff is not valid UTF-8. It is stored as the replacement character U+FFFD, the bytes
  // EF BF BD, instead of making the insert fail.
  ASSERT_TRUE(insert_session_message(conn, id, "inbound", "Merhaba \xff", clock));
  ASSERT_TRUE(insert_session_message(conn, id, "outbound", "Yanıt", clock));
  // Both messages carry the same created_at, so the order has to come from rowid.
  auto rows = conn.query_all(
      "SELECT direction || '|' || content || '|' || created_at FROM messages WHERE session_id = ?1 ORDER BY rowid",
      [](const db::Statement& r) { return r.column_text(0); }, id);
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, (std::vector<std::string>{"inbound|Merhaba \xEF\xBF\xBD|2026-06-24T10:01:00+00:00",
                                             "outbound|Yanıt|2026-06-24T10:01:00+00:00"}));
  EXPECT_EQ(column(id, "updated_at"), "2026-06-24T10:00:00+00:00");
  // A message for no session is refused by the foreign key, and a session's messages go with it.
  EXPECT_FALSE(insert_session_message(conn, "nope", "inbound", "x", clock));
  ASSERT_TRUE(conn.execute("DELETE FROM message_sessions WHERE id = ?1", id));
  EXPECT_EQ(*conn.query_row("SELECT count(*) FROM messages", [](const db::Statement& r) { return r.column_i64(0); }), 0);
}

}  // namespace
}  // namespace velmora::verification
