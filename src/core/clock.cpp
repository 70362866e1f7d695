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

}  // namespace velmora
