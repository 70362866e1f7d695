#include <gtest/gtest.h>

#include "logs/audit_log.hpp"
#include "wedding/fixture.hpp"

namespace velmora::logs {
namespace {

using namespace std::chrono_literals;
using std::nullopt;
using AuditLog = wedding::testing::Register;

TEST_F(AuditLog, EntriesCarryTheirWeddingsLabel) {
  const auto couple = create("2026-06-24", "Grand Hotel", nullopt, "Nazlı", "Mehmet");
  const auto venue_only = create("2026-06-25", "Kır Bahçesi", nullopt, "", "Can");
  const auto bride_only = create("2026-06-26", "Ada", nullopt, "Nazlı", nullopt);
  struct Case {
    std::optional<std::string> wedding_id;
    std::optional<std::string> label;
  } cases[] = {
      {couple.id, "Nazlı & Mehmet"},
      {venue_only.id, "Kır Bahçesi"},
      {bride_only.id, "Nazlı & "},
      {std::string("no-such-wedding"), nullopt},
      {nullopt, nullopt},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(log_audit(conn, "wedding.update", c.wedding_id, c.wedding_id, "Proje güncellendi", clock));
    clock.advance(1s);
  }
  auto entries = list_audit_entries(conn, -1);
  ASSERT_TRUE(entries) << entries.error().message;
  ASSERT_EQ(entries->size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const AuditEntry& e = (*entries)[std::size(cases) - 1 - i];  // newest first
    EXPECT_EQ(e.wedding_id, cases[i].wedding_id);
    EXPECT_EQ(e.resource_id, cases[i].wedding_id);
    EXPECT_EQ(e.wedding_label, cases[i].label) << cases[i].wedding_id.value_or("(none)");
    EXPECT_EQ(e.actor, "photographer");
    EXPECT_EQ(e.action, "wedding.update");
    EXPECT_EQ(e.details, "Proje güncellendi");
    EXPECT_EQ(e.id.size(), 36u);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE wedding_id IS NULL AND resource_id IS NULL"), 1);
}

TEST_F(AuditLog, EntriesOfADeletedWeddingKeepItsIdWithoutALabel) {
  const auto w = create("2026-06-24", "Grand Hotel", nullopt, "Nazlı", "Mehmet");
  ASSERT_TRUE(log_audit(conn, "wedding.create", w.id, w.id, "Proje oluşturuldu", clock));
  ASSERT_TRUE(wedding::delete_wedding_cascade(conn, w.id));
  auto entries = list_audit_entries(conn, 200);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(entries->front().wedding_id, w.id);
  EXPECT_EQ(entries->front().wedding_label, nullopt);
  EXPECT_EQ(entries->front().created_at, "2026-05-01T10:00:00.001+00:00");
}

TEST_F(AuditLog, ARowWithoutDetailsFailsTheList) {
  // An older file whose table let details be NULL.
  sql("DROP TABLE audit_log");
  sql("CREATE TABLE audit_log (id TEXT PRIMARY KEY, actor TEXT, action TEXT, wedding_id TEXT, resource_id TEXT,"
      " details TEXT, created_at TEXT)");
  sql("INSERT INTO audit_log VALUES ('x', 'photographer', 'a', NULL, NULL, NULL, 'c')");
  auto entries = list_audit_entries(conn, 10);
  ASSERT_FALSE(entries);
  EXPECT_EQ(entries.error().message, "Invalid column type Null at index: 5, name: details");
}

}  // namespace
}  // namespace velmora::logs
