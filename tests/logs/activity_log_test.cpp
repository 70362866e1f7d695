#include <gtest/gtest.h>

#include "logs/activity_log.hpp"
#include "wedding/fixture.hpp"

namespace velmora::logs {
namespace {

using namespace std::chrono_literals;
using std::nullopt;
using ActivityLog = wedding::testing::Register;

TEST_F(ActivityLog, LimitsCountFromTheNewest) {
  const auto w = create("2026-06-24", "Grand Hotel", nullopt, "Nazlı", "Mehmet");
  const char* events[] = {"delivery_sent", "delivery_downloaded", "reminder_sent", "link_refreshed",
                          "contact_json_saved"};
  for (const char* event : events) {
    ASSERT_TRUE(log_activity(conn, w.id, std::string("d1"), event, "Teslimat gönderildi", clock));
    clock.advance(250ms);
  }
  struct Case {
    std::int64_t limit;
    std::vector<std::string> events;
  } cases[] = {
      {3, {"contact_json_saved", "link_refreshed", "reminder_sent"}},
      {0, {}},
      {-1, {"contact_json_saved", "link_refreshed", "reminder_sent", "delivery_downloaded", "delivery_sent"}},
      {100, {"contact_json_saved", "link_refreshed", "reminder_sent", "delivery_downloaded", "delivery_sent"}},
  };
  for (const auto& c : cases) {
    auto entries = list_activity_entries(conn, c.limit);
    ASSERT_TRUE(entries) << entries.error().message;
    std::vector<std::string> got;
    for (const auto& e : *entries) {
      got.push_back(e.event_type);
      EXPECT_EQ(e.wedding_label, "Nazlı & Mehmet");
      EXPECT_EQ(e.delivery_id, "d1");
      EXPECT_EQ(e.message, "Teslimat gönderildi");
    }
    EXPECT_EQ(got, c.events) << c.limit;
  }
  auto newest = list_activity_entries(conn, 1);
  EXPECT_EQ(newest->front().created_at, "2026-05-01T10:00:01.001+00:00");
}

TEST_F(ActivityLog, AnEntryOfADeletedWeddingLosesItsWedding) {
  const auto w = create("2026-06-24", "Kır Bahçesi", nullopt, "", "Can");
  ASSERT_TRUE(log_activity(conn, w.id, nullopt, "delivery_sent", "m", clock));
  auto before = list_activity_entries(conn, 100);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->front().wedding_label, "Kır Bahçesi");
  EXPECT_EQ(before->front().delivery_id, nullopt);
  ASSERT_TRUE(wedding::delete_wedding_cascade(conn, w.id));
  auto after = list_activity_entries(conn, 100);
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), 1u);
  EXPECT_EQ(after->front().wedding_id, nullopt);
  EXPECT_EQ(after->front().wedding_label, nullopt);
}

}  // namespace
}  // namespace velmora::logs
