/*
 * Turns dates, names and long texts into the short forms the reports print. The period start is
 * counted from local_today, so both depend on the clock's offset, and format_date_dmy reads a
 * stored text before handing it to format_dmy.
 */
#include "reports/report_text.hpp"

#include <fmt/format.h>

#include "reports/labels.hpp"

namespace velmora::reports {

using namespace std::chrono;

std::string truncate_text(std::string_view text, std::size_t n) {
  if (n == 0) return {};
  // Byte offsets of the character starts: the text is cut before character n - 1 only
  // when it has more than n characters.
  std::size_t count = 0;
  std::size_t cut = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes of UTF-8 are not counted. "Ayşe" with n = 3 sets the cut at "ş" (byte 2),
    // finds a fourth character and returns "Ay…".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count == n - 1) cut = i;
    if (++count > n) return std::string(text.substr(0, cut)) + "\u2026";
  }
  return std::string(text);
}

std::string format_date_dmy(std::string_view text) {
  const auto date = read_iso_date(text);
  return date ? format_dmy(*date) : std::string(text);
}

std::string couple_text(const records::Wedding& w) {
  if (w.bride_name && w.groom_name) return fmt::format("{} & {}", *w.bride_name, *w.groom_name);
  if (w.bride_name) return *w.bride_name;
  if (w.groom_name) return *w.groom_name;
  return w.venue;
}

year_month_day local_today(const Clock& clock) {
  const TimePoint now = clock.now();
  // The offset is added before the time is dropped: 22:30 UTC at +3 hours is already the next day.
  return year_month_day(floor<days>(now + clock.utc_offset(now)));
}

year_month_day period_start_date(std::uint32_t months_back, const Clock& clock) {
  const year_month_day today = local_today(clock);
  const year_month target = year_month(today.year(), today.month()) - months(months_back);
  // One month back from 31.03.2026 there is no 31 February, so the result is 28.02.2026.
  const day last = year_month_day_last(target.year(), month_day_last(target.month())).day();
  return year_month_day(target.year(), target.month(), std::min(today.day(), last));
}

std::string format_dmy(year_month_day date) {
  return fmt::format("{:02}.{:02}.{:04}", static_cast<unsigned>(date.day()), static_cast<unsigned>(date.month()),
                     static_cast<int>(date.year()));
}

}  // namespace velmora::reports
