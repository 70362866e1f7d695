/*
 * Checks how customer links are built, read back and judged later, from their lifetime to whether
 * their host is out of date. Links are taken apart again with query_param and check_link_token, so
 * the building and the reading side are held to each other. Times are fixed values rather than the
 * clock's, and the readiness checks work on a real file in a temporary folder.
 */
#include "delivery/links.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "db/test_support.hpp"
#include "delivery/link_token.hpp"

namespace velmora::delivery {
namespace {

// The 64-bit type matters: 5 * GiB is already more than 32 bits can hold.
constexpr std::int64_t GiB = 1LL << 30;
constexpr std::string_view kSecret = "0b6f1c9e-3b7a-4d2e-9f11-2a6c5e8d7f01";

TimePoint at(std::int64_t unix) { return TimePoint(std::chrono::seconds(unix)); }

TEST(Links, LifetimeBySize) {
  struct Case { std::optional<std::int64_t> size; std::int64_t days; };
  // Each limit belongs to the longer lifetime: one byte under 5 GiB gives 7 days, exactly 5 GiB
  // gives 14. An unknown size gets the shortest lifetime, the same as an empty package.
  for (const Case& c : {Case{std::nullopt, 7}, Case{0, 7}, Case{5 * GiB - 1, 7}, Case{5 * GiB, 14},
                        Case{20 * GiB - 1, 14}, Case{20 * GiB, 21}, Case{50 * GiB - 1, 21},
                        Case{50 * GiB, 30}, Case{100 * GiB, 30}})
    EXPECT_EQ(download_link_days(c.size), c.days) << c.size.value_or(-1);
}

TEST(Links, EncodingAndQueryParameters) {
  // RFC 3986's unreserved characters go as they are, every other byte as %XX.
  EXPECT_EQ(percent_encode("aZ09:-_.~ ç"), "aZ09%3A-_.~%20%C3%A7");
  // The percent sign is encoded too, as %25; otherwise decoding could take it for the start of an
  // escape.
  EXPECT_EQ(percent_encode("a/b?c#d&e=f+g%"), "a%2Fb%3Fc%23d%26e%3Df%2Bg%25");
  // Only complete escapes are decoded. "%zz" and the cut-off "%4" stay in the text as they are.
  EXPECT_EQ(percent_decode("a%3Ab%zz%4"), "a:b%zz%4");
  const std::string url = "https://x.example/indir?t=YWJj%3A0f&ngrok-skip-browser-warning=1#frag";
  // The value comes back decoded, so a token can go straight to check_link_token.
  EXPECT_EQ(query_param(url, "t"), "YWJj:0f");
  // As the last parameter it ends where the fragment starts: "#frag" is not part of the value.
  EXPECT_EQ(query_param(url, "ngrok-skip-browser-warning"), "1");
  EXPECT_EQ(query_param(url, "x"), std::nullopt);
  EXPECT_EQ(query_param("https://x.example/indir", "t"), std::nullopt);
  // A name without "=" is passed over, and a parameter with an empty value gives "", which is not
  // the same as the nullopt of a missing one.
  EXPECT_EQ(query_param("https://x/?a&t=", "t"), "");
}

TEST(Links, BuildersSignTheRightKindForTheRightTime) {
  const TimePoint now = at(1'700'000'000);
  // The blanks around the base and its closing slash must go, or the path would start with "//".
  const std::string gallery = build_gallery_link(kSecret, "w1", " https://pub.example/ ", now);
  EXPECT_TRUE(gallery.starts_with("https://pub.example/galeri?t="));
  EXPECT_TRUE(gallery.ends_with("&ngrok-skip-browser-warning=1"));
  auto claims = check_link_token(kSecret, LinkKind::gallery, *query_param(gallery, "t"), 1'700'000'000);
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->id, "w1");
  // 604800 seconds are 7 days of 86400.
  EXPECT_EQ(claims->expires_at, 1'700'000'000 + 604800);

  const std::string verify = build_verification_link(kSecret, "s1", "https://pub.example//", now);
  EXPECT_TRUE(verify.starts_with("https://pub.example/dogrula?t="));
  // A verification link lives for 1800 seconds, half an hour. It is checked at time 0, so only the
  // stored expiry matters here.
  EXPECT_EQ(check_link_token(kSecret, LinkKind::verify, *query_param(verify, "t"), 0)->expires_at,
            1'700'000'000 + 1800);

  const std::string download = build_download_link(kSecret, "d1", "https://pub.example", 42);
  EXPECT_TRUE(download.starts_with("https://pub.example/indir?t="));
  EXPECT_EQ(check_link_token(kSecret, LinkKind::download, *query_param(download, "t"), 0)->id, "d1");
  // Every byte of the token but letters and digits is encoded: the ":" too.
  EXPECT_EQ(download.find(':', 7), std::string::npos);
}

TEST(Links, StaleTunnelLinks) {
  struct Case { std::string_view base, link; bool stale; };
  // A blank link is stale, and so is one whose host differs from the base. The port belongs to the
  // comparison: bore.pub:4242 and bore.pub:5555 are different tunnels. A closing slash on the base
  // makes no difference. With an empty base there is nothing to compare with, and the
  // trycloudflare link is kept.
  const Case cases[] = {
      {"https://new.trycloudflare.com", "  ", true},
      {"https://new.trycloudflare.com", "https://abc.ngrok-free.app/indir?t=1", true},
      {"https://new.trycloudflare.com", "https://abc.loca.lt/indir?t=1", true},
      {"https://new.trycloudflare.com", "https://x.localtunnel.me/indir?t=1", true},
      {"https://new.trycloudflare.com", "http://bore.pub:4242/indir?t=1", true},
      {"http://bore.pub:4242", "http://bore.pub:4242/indir?t=1", false},
      {"http://bore.pub:4242/", "http://bore.pub:5555/indir?t=1", true},
      {"https://new.trycloudflare.com/", "https://new.trycloudflare.com/indir?t=1", false},
      {"https://new.trycloudflare.com", "https://old.trycloudflare.com/indir?t=1", true},
      {"", "https://old.trycloudflare.com/indir?t=1", false},
      // Every link carries "ngrok-skip-browser-warning": only the host tells ngrok.
      {"https://new.trycloudflare.com", "https://new.trycloudflare.com/indir?t=1&ngrok-skip-browser-warning=1", false},
      {"https://new.trycloudflare.com", "https://a.NGROK-free.app/indir?t=1&ngrok-skip-browser-warning=1", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_stale_tunnel_link(c.base, c.link), c.stale) << c.base << " " << c.link;
}

TEST(Links, DaysLeftReadinessAndNgrok) {
  records::Delivery d;
  const TimePoint now = *parse_rfc3339("2026-06-24T10:00:00+00:00");
  d.link_expires_at = "2026-07-01T10:00:00+00:00";
  EXPECT_EQ(link_days_left(d, now), 7);
  // Six days, twelve hours and half a second are left, which rounds up to 7.
  d.link_expires_at = "2026-06-30T22:00:00.5+00:00";
  EXPECT_EQ(link_days_left(d, now), 7);  // a part of a day counts
  d.link_expires_at = "2026-06-20T10:00:00+00:00";
  EXPECT_EQ(link_days_left(d, now), 1);  // at least one
  // A date that cannot be read falls back to the lifetime by size: 21 GiB lies between 20 and 50
  // GiB, so 21 days. With no date and no size, the 7 days of an unknown size remain.
  d.link_expires_at = "yarın";
  d.zip_size = 21 * GiB;
  EXPECT_EQ(link_days_left(d, now), 21);
  d.link_expires_at.reset();
  d.zip_size.reset();
  EXPECT_EQ(link_days_left(d, now), 7);

  test::TempDir dir;
  const auto zip = dir.path / "d.zip";
  d.status = "sent";
  d.zip_path = zip.string();
  EXPECT_FALSE(is_delivery_ready(d));  // no file yet
  // Creates an empty file, which is enough while packaging is not "lazy_zip".
  std::ofstream(zip).close();
  EXPECT_TRUE(is_delivery_ready(d));
  d.packaging = "lazy_zip";
  EXPECT_FALSE(is_delivery_ready(d));  // an empty background package is not ready
  // The temporary stream closes at the end of this statement, so the two bytes are in the file
  // before the next check.
  std::ofstream(zip) << "PK";
  EXPECT_TRUE(is_delivery_ready(d));
  d.status = "processing";
  EXPECT_FALSE(is_delivery_ready(d));

  d.link_url = "https://x.trycloudflare.com/indir?t=1&ngrok-skip-browser-warning=1";
  // One byte over 100 MiB (104857600). The size alone does not make it an ngrok delivery: the host
  // must be ngrok's, and the query parameter does not count.
  d.zip_size = 104857601;
  EXPECT_FALSE(is_large_ngrok_delivery(d));
  d.link_url = "https://x.NGROK-free.app/indir?t=1&ngrok-skip-browser-warning=1";
  d.zip_size = 104857601;
  EXPECT_TRUE(is_large_ngrok_delivery(d));
  d.zip_size = 104857600;
  EXPECT_FALSE(is_large_ngrok_delivery(d));
}

TEST(Links, Rfc3339) {
  EXPECT_EQ(unix_seconds(*parse_rfc3339("1970-01-01T00:00:00Z")), 0);
  // 13:15 at +03:00 is 10:15 in UTC, so both spellings name the same second.
  EXPECT_EQ(unix_seconds(*parse_rfc3339("2026-06-24T13:15:00+03:00")),
            unix_seconds(*parse_rfc3339("2026-06-24T10:15:00+00:00")));
  // The quarter second has to survive being written out and read back.
  EXPECT_EQ(*parse_rfc3339(format_rfc3339(at(1'700'000'000) + std::chrono::milliseconds(250))),
            at(1'700'000'000) + std::chrono::milliseconds(250));
  // Besides incomplete text, a day the calendar does not have, a time without an offset and an
  // offset without its colon are all refused.
  for (std::string_view bad : {"", "2026-06-24", "2026-02-30T00:00:00Z", "2026-06-24T10:15:00",
                               "2026-06-24T10:15:00+0300"})
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}

}  // namespace
}  // namespace velmora::delivery
