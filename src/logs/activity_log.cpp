/*
 * Appends rows to activity_log and reads them back joined with weddings. Both functions run on the
 * connection they are given and hand a database error back to the caller.
 */
#include "logs/activity_log.hpp"

#include "core/ids.hpp"
#include "wedding/columns.hpp"

namespace velmora::logs {

// The id and the time are made here, not by the caller; pass another `clock` to control
// created_at.
Status log_activity(db::Connection& conn, const std::optional<std::string>& wedding_id,
                    const std::optional<std::string>& delivery_id, std::string_view event_type,
                    std::string_view message, const Clock& clock) {
  auto done = conn.execute(
      "INSERT INTO activity_log (id, wedding_id, delivery_id, event_type, message, created_at)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      new_uuid_v4(), wedding_id, delivery_id, event_type, message, now_rfc3339(clock));
  if (!done) return std::unexpected(done.error());
  return {};
}

// The LEFT JOIN keeps entries without a matching wedding, whose label is then NULL. A bride's name
// gives "bride & groom", otherwise the venue is used. COALESCE matters because joining text with
// NULL in SQL yields NULL.
Result<std::vector<ActivityEntry>> list_activity_entries(db::Connection& conn, std::int64_t limit) {
  return conn.query_all(
      "SELECT a.id, a.wedding_id, a.delivery_id, a.event_type, a.message, a.created_at,\n"
      "CASE WHEN w.bride_name IS NOT NULL AND w.bride_name != ''\n"
      "THEN w.bride_name || ' & ' || COALESCE(w.groom_name, '')\n"
      "ELSE w.venue END as wedding_label\n"
      "FROM activity_log a\n"
      "LEFT JOIN weddings w ON w.id = a.wedding_id\n"
      "ORDER BY a.created_at DESC\n"
      "LIMIT ?1",
      [](const db::Statement& row) -> Result<ActivityEntry> {
        ActivityEntry e;
        // Keep these fields in the order of the SELECT columns.
        auto ok = wedding::read_columns(row, e.id, e.wedding_id, e.delivery_id, e.event_type, e.message, e.created_at,
                                        e.wedding_label);
        if (!ok) return std::unexpected(ok.error());
        return e;
      },
      limit);
}

}  // namespace velmora::logs
