#include "core/clock.hpp"

#include <fmt/format.h>

namespace velmora {

using std::chrono::duration_cast;
using std::chrono::floor;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TimePoint SystemClock::now() const { return std::chrono::system_clock::now(); }

seconds SystemClock::utc_offset(TimePoint at) const {
  std::time_t t = std::chrono::system_clock::to_time_t(floor<seconds>(at));
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return seconds{0};
  return seconds{local.tm_gmtoff};
}

TimePoint TestClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

seconds TestClock::utc_offset(TimePoint) const {
  std::lock_guard lock(mutex_);
  return offset_;
}

void TestClock::set(TimePoint t) {
  std::lock_guard lock(mutex_);
  now_ = t;
}

void TestClock::advance(nanoseconds d) {
  std::lock_guard lock(mutex_);
  now_ += duration_cast<TimePoint::duration>(d);
}

void TestClock::set_utc_offset(seconds offset) {
  std::lock_guard lock(mutex_);
  offset_ = offset;
}

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

std::tm utc_tm(TimePoint t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(floor<seconds>(t));
  std::tm out{};
  gmtime_r(&secs, &out);
  return out;
}

std::tm local_tm(const Clock& clock, TimePoint t) {
  // Shifting the instant by the zone's offset and breaking it down as UTC gives the
  // local wall time without consulting the process's zone a second time.
  std::tm out = utc_tm(t + clock.utc_offset(t));
  out.tm_gmtoff = clock.utc_offset(t).count();
  return out;
}

std::string format_rfc3339(TimePoint t) {
  const auto whole = floor<seconds>(t);
  const auto ns = duration_cast<nanoseconds>(t - whole).count();
  const std::tm tm = utc_tm(whole);
  std::string fraction;
  if (ns == 0) {
  } else if (ns % 1'000'000 == 0) {
    fraction = fmt::format(".{:03}", ns / 1'000'000);
  } else if (ns % 1'000 == 0) {
    fraction = fmt::format(".{:06}", ns / 1'000);
  } else {
    fraction = fmt::format(".{:09}", ns);
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, fraction);
}

std::string now_rfc3339(const Clock& clock) { return format_rfc3339(clock.now()); }

namespace {

// The decimal number of exactly the digits in `s` (no sign, no blank).
std::optional<int> digits(std::string_view s) {
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

std::optional<TimePoint> parse_rfc3339(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
  if (s.size() < 20 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') ||
      s[13] != ':' || s[16] != ':')
    return std::nullopt;
  const auto y = digits(s.substr(0, 4)), mo = digits(s.substr(5, 2)), d = digits(s.substr(8, 2));
  const auto h = digits(s.substr(11, 2)), mi = digits(s.substr(14, 2)), se = digits(s.substr(17, 2));
  if (!y || !mo || !d || !h || !mi || !se) return std::nullopt;
  std::size_t i = 19;
  nanoseconds fraction{0};
  if (i < s.size() && s[i] == '.') {
    const std::size_t first = ++i;
    for (std::int64_t scale = 100'000'000; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, scale /= 10)
      fraction += nanoseconds((s[i] - '0') * scale);
    if (i == first) return std::nullopt;
  }
  if (i >= s.size()) return std::nullopt;
  int offset_minutes = 0;
  if (s[i] == 'Z' || s[i] == 'z') {
    if (i + 1 != s.size()) return std::nullopt;
  } else if ((s[i] == '+' || s[i] == '-') && s.size() == i + 6 && s[i + 3] == ':') {
    const auto oh = digits(s.substr(i + 1, 2)), om = digits(s.substr(i + 4, 2));
    if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
    offset_minutes = (s[i] == '-' ? -1 : 1) * (*oh * 60 + *om);
  } else {
    return std::nullopt;
  }
  const std::chrono::year_month_day ymd{std::chrono::year(*y), std::chrono::month(static_cast<unsigned>(*mo)),
                                        std::chrono::day(static_cast<unsigned>(*d))};
  if (!ymd.ok() || *h > 23 || *mi > 59 || *se > 60) return std::nullopt;
  const auto t = std::chrono::sys_days(ymd) + std::chrono::hours(*h) + std::chrono::minutes(*mi) +
                 seconds(*se) - std::chrono::minutes(offset_minutes);
  return std::chrono::time_point_cast<TimePoint::duration>(t) + fraction;
}

}  // namespace velmora
