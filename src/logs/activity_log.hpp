// The activity log: the events of the delivery work ("delivery_sent",
// "delivery_downloaded", "reminder_sent", "link_refreshed", "contact_json_saved"),
// appended by the callers and listed newest first with the label of the wedding
// concerned. Takes the caller's locked connection.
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

using records::ActivityEntry;

[[nodiscard]] Status log_activity(db::Connection& conn, const std::optional<std::string>& wedding_id,
                                  const std::optional<std::string>& delivery_id, std::string_view event_type,
                                  std::string_view message, const Clock& clock = system_clock());

// The newest `limit` entries, newest first; a negative limit lists all, 0 none.
[[nodiscard]] Result<std::vector<ActivityEntry>> list_activity_entries(db::Connection& conn, std::int64_t limit);

}  // namespace velmora::logs
