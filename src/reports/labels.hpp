// The reports' Turkish labels of stored values (channels, audit actions, activity events,
// wedding and delivery statuses), their forms of byte counts and timestamps, and the
// filter that keeps the rows of a report period. Pure functions: no state, no settings,
// no database, no disk.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/stored_rows.hpp"
#include "records/weddings.hpp"

namespace velmora::reports {

// "—" (U+2014): a missing value.
inline constexpr std::string_view kDash = "\u2014";

// Exact, case-sensitive lookups; a value without a label comes back unchanged.
[[nodiscard]] std::string_view channel_label(std::string_view channel);
[[nodiscard]] std::string_view audit_action_label(std::string_view action);
[[nodiscard]] std::string_view activity_event_label(std::string_view event_type);
[[nodiscard]] std::string_view wedding_status_label(std::string_view status);
// Reads `status`, `email_error` and `email_sent_at`.
[[nodiscard]] std::string_view delivery_status_label(const records::Delivery& delivery);
// "photographer" reads "Fotoğrafçı"; any other actor stays as stored.
[[nodiscard]] std::string_view actor_label(std::string_view actor);
// The e-mail column of the deliveries sheet: "Gönderildi", "Başarısız", "Bekliyor" or "—".
[[nodiscard]] std::string_view email_state_label(const records::Delivery& delivery);

// "—" for 0 or less, "512 B", "1.5 KB", "117.7 MB", "5120.0 GB" (a point, one decimal,
// half to even on the exact double).
[[nodiscard]] std::string format_size(std::int64_t bytes);

// A stored RFC 3339 time as "%d.%m.%Y %H:%M" in the text's own offset; "—" for an absent
// or blank text; a text that does not read comes back trimmed.
[[nodiscard]] std::string format_timestamp(const std::optional<std::string>& text);

// A "%Y-%m-%d" date, the whole text; nothing when it does not read.
[[nodiscard]] std::optional<std::chrono::year_month_day> read_iso_date(std::string_view text);

// The rows of the period that starts on `start` (inclusive, no end), in their order. A row
// whose date cannot be read stays in. Deliveries and activity entries are dated by the
// first 10 characters of their trimmed `created_at`.
[[nodiscard]] std::vector<records::Wedding> filter_rows_in_period(
    std::vector<records::Wedding> rows, std::chrono::year_month_day start);
[[nodiscard]] std::vector<records::Delivery> filter_rows_in_period(
    std::vector<records::Delivery> rows, std::chrono::year_month_day start);
[[nodiscard]] std::vector<records::ActivityEntry> filter_rows_in_period(
    std::vector<records::ActivityEntry> rows, std::chrono::year_month_day start,
    std::optional<std::size_t> max_rows = std::nullopt);

}  // namespace velmora::reports
