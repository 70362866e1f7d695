/*
 * Appends rows to audit_log and lists them newest first, each with a label taken from its wedding.
 * Every row gets a new UUID and the clock's current time as it is written, and errors go back to
 * the caller.
 */
#include "logs/audit_log.hpp"

#include "core/ids.hpp"
#include "wedding/columns.hpp"

namespace velmora::logs {

// The actor is a literal in the SQL, so there is one placeholder fewer than columns: `action` is
// ?2, and the time is ?6.
Status log_audit(db::Connection& conn, std::string_view action, const std::optional<std::string>& wedding_id,
                 const std::optional<std::string>& resource_id, std::string_view details, const Clock& clock) {
  auto done = conn.execute(
      "INSERT INTO audit_log (id, actor, action, wedding_id, resource_id, details, created_at)\n"
      "VALUES (?1, 'photographer', ?2, ?3, ?4, ?5, ?6)",
      new_uuid_v4(), action, wedding_id, resource_id, details, now_rfc3339(clock));
  if (!done) return std::unexpected(done.error());
  return {};
}

// A wedding with bride "Ayşe" and no groom is labelled "Ayşe & "; with an empty bride name the
// venue stands in. Entries with an equal created_at come in no fixed order.
Result<std::vector<AuditEntry>> list_audit_entries(db::Connection& conn, std::int64_t limit) {
  return conn.query_all(
      "SELECT a.id, a.actor, a.action, a.wedding_id, a.resource_id, a.details, a.created_at,\n"
      "CASE WHEN w.bride_name IS NOT NULL AND w.bride_name != ''\n"
      "THEN w.bride_name || ' & ' || COALESCE(w.groom_name, '')\n"
      "ELSE w.venue END as wedding_label\n"
      "FROM audit_log a\n"
      "LEFT JOIN weddings w ON w.id = a.wedding_id\n"
      "ORDER BY a.created_at DESC\n"
      "LIMIT ?1",
      [](const db::Statement& row) -> Result<AuditEntry> {
        AuditEntry e;
        // A column added to the SELECT needs its field at the same place here.
        auto ok = wedding::read_columns(row, e.id, e.actor, e.action, e.wedding_id, e.resource_id, e.details,
                                        e.created_at, e.wedding_label);
        if (!ok) return std::unexpected(ok.error());
        return e;
      },
      limit);
}

}  // namespace velmora::logs
