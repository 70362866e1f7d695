// The small text and date helpers the report documents share: cutting a text to a
// column, the day-first date, the couple's name of a wedding, the local calendar day and
// the start of a report period.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "records/weddings.hpp"

namespace velmora::reports {

// At most `n` characters (Unicode scalar values): a longer text keeps its first n - 1
// followed by "…". `n` 0 gives the empty text.
[[nodiscard]] std::string truncate_text(std::string_view text, std::size_t n);

// "2026-03-07" as "07.03.2026"; any other text unchanged.
[[nodiscard]] std::string format_date_dmy(std::string_view text);

// "{bride} & {groom}" when both names are present (an empty name counts), else the one
// present, else the venue.
[[nodiscard]] std::string couple_text(const records::Wedding& wedding);

// Today's calendar date in the clock's local zone.
[[nodiscard]] std::chrono::year_month_day local_today(const Clock& clock);

// Today's local date gone back `months` whole months, keeping the day of the month (the
// last day of a shorter month).
[[nodiscard]] std::chrono::year_month_day period_start_date(std::uint32_t months,
                                                            const Clock& clock = system_clock());

// "%d.%m.%Y" of a calendar date.
[[nodiscard]] std::string format_dmy(std::chrono::year_month_day date);

}  // namespace velmora::reports
