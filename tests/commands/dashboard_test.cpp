// Dashboard figures and their cache, on a real database.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <time.h>

#include "command_fixture.hpp"

namespace velmora::commands {
namespace {

using namespace std::chrono;

class Dashboard : public testing::CommandTest {
 protected:
  void wedding(const std::string& id, const std::string& bride, const std::string& groom,
               const std::string& venue = "Salon", const std::string& status = "pending") {
    const auto opt = [](const std::string& v) { return v == "NULL" ? v : "'" + v + "'"; };
    sql(fmt::format("INSERT INTO weddings (id, date, venue, bride_name, groom_name, email_primary,"
                    " phone_primary, status) VALUES ('{}', '2024-06-01', '{}', {}, {},"
                    " '{}@example.com', '+905551112233', '{}')",
                    id, venue, opt(bride), opt(groom), id, status));
  }
  void session(const std::string& id, const std::string& channel, const std::string& sender,
               const std::string& state, const std::string& updated,
               const std::string& wedding = "NULL") {
    sql(fmt::format("INSERT INTO message_sessions (id, channel, sender_id, wedding_id, state,"
                    " created_at, updated_at) VALUES ('{}', '{}', '{}', {}, '{}',"
                    " '2024-01-01T00:00:00+00:00', '{}')",
                    id, channel, sender, wedding == "NULL" ? wedding : "'" + wedding + "'",
                    state, updated));
  }
  void delivery(const std::string& id, const std::string& wedding, const std::string& completed,
                bool with_session = true, const std::string& status = "sent") {
    sql(fmt::format("INSERT INTO deliveries (id, wedding_id, session_id, status, created_at,"
                    " completed_at) VALUES ('{}', '{}', {}, '{}', '{}', '{}')",
                    id, wedding, with_session ? "'s'" : "NULL", status, completed, completed));
  }
  records::Json stats() {
    auto parsed = records::parse_json(resolved("get_dashboard_stats"));
    EXPECT_TRUE(parsed);
    return parsed ? *parsed : records::Json();
  }
  std::vector<std::string> recent_ids() {
    std::vector<std::string> ids;
    const records::Json s = stats();
    for (const auto& session : s["recent_sessions"]) ids.push_back(session["id"].get<std::string>());
    return ids;
  }
};

TEST_F(Dashboard, AnEmptyDatabaseGivesZerosAndEmptyLists) {
  EXPECT_EQ(resolved("get_dashboard_stats"),
            R"({"pending_messages":0,"ready_weddings":0,"delivered_today":0,)"
            R"("delivered_today_labels":[],"total_size_bytes":0,"total_size_gb":0.0,)"
            R"("recent_sessions":[]})");
}

TEST_F(Dashboard, SizesReadyWeddingsAndGigabytes) {
  wedding("w1", "Ayşe", "Ali", "Salon", "ready");
  wedding("w2", "Elif", "Can", "Salon", "indexed");
  sql("INSERT INTO file_index (id, wedding_id, full_path, size_bytes) VALUES"
      " ('f1', 'w1', '/a', 1073741824), ('f2', 'w1', '/b', 536870912), ('f3', 'w2', '/c', NULL)");
  const auto s = stats();
  EXPECT_EQ(s["ready_weddings"], 1);
  EXPECT_EQ(s["total_size_bytes"], 1610612736);
  EXPECT_EQ(s["total_size_gb"].get<double>(), 1.5);
}

TEST_F(Dashboard, DeliveriesOfTodayAreCountedOnInstantsOfTheLocalDay) {
  // 00:45 local time on 1 June in a zone three hours ahead: 21:45 UTC on 31 May.
  clock.set(TimePoint(sys_days(year(2024) / 5 / 31)) + hours(21) + minutes(45));
  wedding("w", "Ayşe", "Ali");
  delivery("after_midnight", "w", "2024-05-31T21:30:00+00:00");   // 00:30 local, today
  delivery("offset_form", "w", "2024-06-01T00:40:00+03:00");      // 00:40 local, today
  delivery("evening_before", "w", "2024-05-31T20:30:00+00:00");   // 23:30 the day before
  delivery("no_session", "w", "2024-05-31T21:35:00+00:00", false);
  delivery("failed", "w", "2024-05-31T21:35:00+00:00", true, "failed");
  delivery("unreadable", "w", "yesterday");
  const auto s = stats();
  EXPECT_EQ(s["delivered_today"], 2);
  EXPECT_EQ(s["delivered_today_labels"], (records::Json{"Ayşe & Ali", "Ayşe & Ali"}));
}

// A clock whose local zone is the process's TZ, as in a real run.
class ZoneClock final : public Clock {
 public:
  explicit ZoneClock(TimePoint now) : now_(now) {}
  TimePoint now() const override { return now_; }
  seconds utc_offset(TimePoint at) const override { return SystemClock().utc_offset(at); }

 private:
  TimePoint now_;
};

TEST_F(Dashboard, TheSystemZoneDecidesTheLocalDay) {
  wedding("w", "Ayşe", "Ali");
  delivery("after_midnight", "w", "2024-05-31T21:30:00+00:00");
  delivery("evening_before", "w", "2024-05-31T20:30:00+00:00");
  const ZoneClock zone(TimePoint(sys_days(year(2024) / 5 / 31)) + hours(21) + minutes(45));
  Result<records::DashboardStats> computed = fail("");
  {
    test::ScopedEnv tz("TZ", "Etc/GMT-3");  // three hours ahead of UTC
    ::tzset();
    computed = compute_dashboard_stats(state, zone);
  }
  ::tzset();
  ASSERT_TRUE(computed) << computed.error().message;
  EXPECT_EQ(computed->delivered_today, 1);
}

TEST_F(Dashboard, LabelsAreTheFiveLatestWithTheVenueForAnEmptyBrideName) {
  wedding("w", "Ayşe", "NULL");
  wedding("v", "", "Can", "Kır Bahçesi");
  for (int i = 0; i < 6; ++i) delivery(fmt::format("d{}", i), "w", fmt::format("2024-06-01T0{}:00:00+00:00", i));
  delivery("dv", "v", "2024-06-01T07:00:00+00:00");
  const auto s = stats();
  EXPECT_EQ(s["delivered_today"], 7);
  EXPECT_EQ(s["delivered_today_labels"],
            (records::Json{"Kır Bahçesi", "Ayşe & ", "Ayşe & ", "Ayşe & ", "Ayşe & "}));
}

TEST_F(Dashboard, RecentSessionsPutUndeliveredFirstAndPassTheSenderFilter) {
  wedding("w", "", "Can", "Kır Bahçesi");
  for (int i = 0; i < 6; ++i)
    session(fmt::format("del{}", i), "whatsapp", "+90555", "DELIVERED",
            fmt::format("2024-05-0{}T00:00:00+00:00", i + 1));
  session("otp", "whatsapp", "+90555", "OTP_PENDING", "2023-01-01T00:00:00+00:00", "w");
  EXPECT_EQ(recent_ids(), (std::vector<std::string>{"otp", "del5", "del4", "del3", "del2"}));
  const auto s = stats();
  EXPECT_EQ(s["recent_sessions"][0]["wedding_label"], " & Can");  // no venue fallback here
  EXPECT_EQ(s["pending_messages"], 1);
}

TEST_F(Dashboard, RejectedSendersCountNowhereAndIdleSessionsAreListedButNotPending) {
  session("spam", "email", "newsletter@shop.com", "WEDDING_SEARCH", "2024-05-03T00:00:00+00:00");
  session("idle", "whatsapp", "+90555", "IDLE", "2024-05-02T00:00:00+00:00");
  const auto s = stats();
  EXPECT_EQ(s["pending_messages"], 0);
  EXPECT_EQ(recent_ids(), std::vector<std::string>{"idle"});
}

TEST_F(Dashboard, TheCacheServesForUnderFourSecondsAndEditsEmptyIt) {
  EXPECT_EQ(stats()["ready_weddings"], 0);
  wedding("w", "Ayşe", "Ali", "Salon", "ready");
  monotonic += milliseconds(3900);
  EXPECT_EQ(stats()["ready_weddings"], 0);  // still the stored record
  monotonic += milliseconds(100);
  EXPECT_EQ(stats()["ready_weddings"], 1);  // 4 s old: computed again

  wedding("w2", "Elif", "Can", "Salon", "ready");
  session("s", "whatsapp", "+90555", "IDLE", "2024-05-02T00:00:00+00:00");
  sql("INSERT INTO messages (id, session_id, direction, content, created_at)"
      " VALUES ('m', 's', 'inbound', 'x', '2024-05-02T00:00:00+00:00')");
  EXPECT_EQ(rejected("delete_message", R"({"messageId":"unknown"})"), "Mesaj bulunamadı");
  EXPECT_EQ(stats()["ready_weddings"], 1);  // an unknown id leaves the cache filled
  EXPECT_EQ(resolved("delete_message", R"({"messageId":"m"})"), "null");
  EXPECT_EQ(stats()["ready_weddings"], 2);  // emptied: computed at once
}

TEST_F(Dashboard, AFailingSessionStatementAnswersTheDatabaseMessage) {
  EXPECT_EQ(stats()["ready_weddings"], 0);
  monotonic += seconds(5);
  sql("ALTER TABLE message_sessions RENAME COLUMN attempt_count TO attempts");
  EXPECT_EQ(rejected("get_dashboard_stats"), "no such column: s.attempt_count");
  sql("ALTER TABLE message_sessions RENAME COLUMN attempts TO attempt_count");
  wedding("w", "Ayşe", "Ali", "Salon", "ready");
  EXPECT_EQ(stats()["ready_weddings"], 1);
}

}  // namespace
}  // namespace velmora::commands
