#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "core/clock.hpp"
#include "core/ids.hpp"

using namespace std::chrono;
using velmora::TestClock;
using velmora::TimePoint;

namespace {

TimePoint at(sys_seconds whole, nanoseconds fraction) {
  return TimePoint{duration_cast<TimePoint::duration>(whole.time_since_epoch() + fraction)};
}

constexpr auto kNoon = sys_days{year{2024} / 5 / 1} + 12h + 30min + 5s;

}  // namespace

TEST(NowRfc3339, ShortestExactFraction) {
  struct Case {
    nanoseconds fraction;
    const char* expected;
  } cases[] = {
      {0ns, "2024-05-01T12:30:05+00:00"},
      {250ms, "2024-05-01T12:30:05.250+00:00"},
      {1ms, "2024-05-01T12:30:05.001+00:00"},
      {250001us, "2024-05-01T12:30:05.250001+00:00"},
      {1us, "2024-05-01T12:30:05.000001+00:00"},
      {250000100ns, "2024-05-01T12:30:05.250000100+00:00"},
      {999999999ns, "2024-05-01T12:30:05.999999999+00:00"},
  };
  for (const auto& c : cases) {
    TestClock clock(at(kNoon, c.fraction));
    EXPECT_EQ(velmora::now_rfc3339(clock), c.expected) << c.fraction.count();
  }
}

TEST(NowRfc3339, CalendarEdgesAndLocalZone) {
  EXPECT_EQ(velmora::format_rfc3339(TimePoint{}), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(velmora::format_rfc3339(sys_days{year{2024} / 2 / 29} + 23h + 59min + 59s),
            "2024-02-29T23:59:59+00:00");
  // Before 1970 the fraction still counts forward from the whole second.
  EXPECT_EQ(velmora::format_rfc3339(at(sys_days{year{1969} / 12 / 31} + 23h + 59min + 59s, 500ms)),
            "1969-12-31T23:59:59.500+00:00");

  TestClock clock(sys_days{year{2024} / 12 / 31} + 22h, hours{3});
  const std::tm local = velmora::local_tm(clock, clock.now());
  EXPECT_EQ(local.tm_year + 1900, 2025);
  EXPECT_EQ(local.tm_mday, 1);
  EXPECT_EQ(local.tm_hour, 1);
  EXPECT_EQ(velmora::now_rfc3339(clock), "2024-12-31T22:00:00+00:00");  // stored time stays UTC
  clock.advance(1500ms);
  EXPECT_EQ(velmora::now_rfc3339(clock), "2024-12-31T22:00:01.500+00:00");
}

TEST(NowRfc3339, SystemClockHasTheForm) {
  const std::regex form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
  EXPECT_TRUE(std::regex_match(velmora::now_rfc3339(), form));
}

TEST(Uuid, IsRandomVersion4LowerCaseHyphenated) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = velmora::new_uuid_v4();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(ParseRfc3339, ReadsWhatIsStoredAndAnyOffset) {
  using velmora::format_rfc3339;
  using velmora::parse_rfc3339;
  for (nanoseconds f : {0ns, nanoseconds(250ms), nanoseconds(250001us), 1ns, 999999999ns}) {
    const TimePoint t = at(kNoon, f);
    EXPECT_EQ(parse_rfc3339(format_rfc3339(t)), t) << format_rfc3339(t);
  }
  EXPECT_EQ(parse_rfc3339("2024-05-01T15:30:05+03:00"), at(kNoon, 0ns));
  EXPECT_EQ(parse_rfc3339("2024-05-01t12:30:05.5z"), at(kNoon, 500ms));
  EXPECT_EQ(parse_rfc3339("2024-05-01T12:30:05.1234567891+00:00"), at(kNoon, 123456789ns));
  for (std::string_view bad : {"", "2024-05-01", "2024-05-01T12:30:05", "2024-02-30T00:00:00Z",
                               "2024-05-01T-1:30:05Z", "2024-05-01T12:+3:05Z", "2024-05-01T24:00:00Z",
                               "2024-05-01T12:30:05.Z", "2024-05-01T12:30:05+0300", "2024-05-01T12:30:05+03:60",
                               "2024-05-01T12:30:05Z ", "yarın öğlen saat on iki"})
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}
