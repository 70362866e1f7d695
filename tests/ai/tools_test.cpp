// The assistant's two "newest" tools on a real database: the eight newest rows a line
// each, a row that cannot be read left out, and the text for none.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ai/tools.hpp"
#include "assistant_db.hpp"
#include "db/database.hpp"
#include "db/db_handle.hpp"
#include "db/test_support.hpp"

namespace velmora::ai {
namespace {

// Runs the two listing tools by name, first on empty tables and then on seeded ones, and compares
// the whole answer text. The rows are chosen so that the limit, the order and the handling of
// missing values all show in that text.
class AssistantTools : public AssistantDb {
 protected:
  // An error comes back with "!" in front, so it cannot pass for an answer and its message appears
  // in the failed comparison.
  std::string tool(const char* name) {
    auto answer = execute_assistant_tool(state, {name, "{}"}, {});
    return answer ? *answer : "!" + answer.error().message;
  }
};

TEST_F(AssistantTools, TheNewestEightRowsALineEach) {
  EXPECT_EQ(tool("get_recent_activity"), "Aktivite kaydı yok.");
  EXPECT_EQ(tool("list_recent_deliveries"), "Henüz teslimat kaydı yok.");

  std::string rows;
  // The entry's number is also its day in June, so a higher number means a newer row.
  for (int i = 1; i <= 10; ++i)
    rows += fmt::format("INSERT INTO activity_log (id, event_type, message, created_at) VALUES"
                        " ('a{0}', 'delivery_sent', 'Teslimat {0}', '2026-06-{0:02}T10:00:00Z');",
                        i);
  sql(rows +
      "INSERT INTO weddings (id, date, venue, bride_name, email_primary, phone_primary) VALUES"
      " ('w', '2026-06-14', 'Çırağan Sarayı', 'Ayşe', 'a@example.com', '+905551112233');"
      "INSERT INTO deliveries (id, wedding_id, status, created_at, completed_at, download_count) VALUES"
      " ('d1', 'w', 'sent', '2026-06-15T09:00:00Z', '2026-06-15T09:05:00Z', 3),"
      " ('d2', 'w', 'queued', '2026-06-16T09:00:00Z', NULL, 0),"
      " ('d3', 'w', 'sent', '2026-06-17T09:00:00Z', NULL, NULL);");  // no count: not readable

  std::string activity;
  // Of ten entries the eight newest remain, 10 down to 3, with the newest first and no line break
  // at the end.
  for (int i = 10; i >= 3; --i)
    activity += fmt::format("{}• [delivery_sent] Teslimat {} (2026-06-{:02}T10:00:00Z)", i == 10 ? "" : "\n", i, i);
  EXPECT_EQ(tool("get_recent_activity"), activity);
  // The unreadable row is the newest, and the other two are still listed. The delivery without a
  // completion time shows a dash in the third column.
  EXPECT_EQ(tool("list_recent_deliveries"),
            "• Çırağan Sarayı | 2026-06-14 | — | durum: queued | indirme: 0\n"
            "• Çırağan Sarayı | 2026-06-14 | 2026-06-15T09:05:00Z | durum: sent | indirme: 3");
}

}  // namespace
}  // namespace velmora::ai
