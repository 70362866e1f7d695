// The audit log: what was done to the customers' data ("wedding.create",
// "delivery.send", ...), appended by the callers right after the work and listed newest
// first with the label of the wedding concerned. Takes the caller's locked connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "records/stored_rows.hpp"

namespace velmora::logs {

using records::AuditEntry;

// Appends one entry by the actor "photographer".
[[nodiscard]] Status log_audit(db::Connection& conn, std::string_view action,
                               const std::optional<std::string>& wedding_id,
                               const std::optional<std::string>& resource_id, std::string_view details,
                               const Clock& clock = system_clock());

// The newest `limit` entries, newest first; a negative limit lists all, 0 none.
[[nodiscard]] Result<std::vector<AuditEntry>> list_audit_entries(db::Connection& conn, std::int64_t limit);

}  // namespace velmora::logs
