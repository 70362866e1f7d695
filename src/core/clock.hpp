// Time: the injectable Clock (the current UTC instant and the local zone's offset), the
// system clock and a settable clock for tests, and the one stored timestamp form
// (RFC 3339 with "+00:00" and the shortest exact fraction of 0, 3, 6 or 9 digits),
// and reading such a text back (any offset).
#pragma once

#include <chrono>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

using TimePoint = std::chrono::system_clock::time_point;  // UTC, nanosecond resolution

class Clock {
 public:
  virtual ~Clock() = default;
  // The current instant (UTC).
  [[nodiscard]] virtual TimePoint now() const = 0;
  // The local zone's offset from UTC at `at` (east positive, daylight saving included).
  [[nodiscard]] virtual std::chrono::seconds utc_offset(TimePoint at) const = 0;
};

// The real clock: system time, the zone of TZ / /etc/localtime.
class SystemClock final : public Clock {
 public:
  [[nodiscard]] TimePoint now() const override;
  [[nodiscard]] std::chrono::seconds utc_offset(TimePoint at) const override;
};

// A clock for tests: stands still until set or advanced; a fixed local offset.
// Safe to use from several threads.
class TestClock final : public Clock {
 public:
  explicit TestClock(TimePoint start = TimePoint{}, std::chrono::seconds offset = {})
      : now_(start), offset_(offset) {}
  [[nodiscard]] TimePoint now() const override;
  [[nodiscard]] std::chrono::seconds utc_offset(TimePoint at) const override;
  void set(TimePoint t);
  void advance(std::chrono::nanoseconds d);
  void set_utc_offset(std::chrono::seconds offset);

 private:
  mutable std::mutex mutex_;
  TimePoint now_;
  std::chrono::seconds offset_;
};

// The process's real clock, for callers that are not handed another one.
[[nodiscard]] const Clock& system_clock();

// Broken-down UTC and local time of an instant (seconds precision).
[[nodiscard]] std::tm utc_tm(TimePoint t);
[[nodiscard]] std::tm local_tm(const Clock& clock, TimePoint t);

// "2024-05-01T12:30:00.250+00:00": the stored timestamp form of `t`.
[[nodiscard]] std::string format_rfc3339(TimePoint t);
// The clock's current UTC time in the stored timestamp form.
[[nodiscard]] std::string now_rfc3339(const Clock& clock = system_clock());

// An RFC 3339 timestamp ("2026-06-24T10:15:00.5+00:00", "...Z", any offset) as an instant,
// or nothing when the text is not one. Fraction digits beyond nanoseconds are ignored.
[[nodiscard]] std::optional<TimePoint> parse_rfc3339(std::string_view text);

}  // namespace velmora
