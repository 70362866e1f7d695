// The public-address resolution in a world of fakes: no network, no waiting.
#include "delivery/public_base.hpp"

#include <gtest/gtest.h>

#include <set>

namespace velmora::delivery {
namespace {

using namespace std::chrono_literals;

// Stands in for the tunnel, the health checks and the clock. The functions from world() hold a
// pointer to this object, so it must outlive them and stay where it is; in return, fields changed
// between or during calls are seen at once. Time moves only when the tested code sleeps.
struct FakeWorld {
  // An open tunnel that is not ready yet and has no address.
  TunnelView tunnel{true, false, std::nullopt, false};
  std::set<std::string> answering;  // addresses where our server answers
  std::set<std::string> impostors;  // addresses where another server answers
  bool local = false;
  // How often the tested code asked for the stored address to be dropped.
  int forgotten = 0;
  std::vector<std::string> checked;
  std::chrono::steady_clock::time_point clock{};
  // What the tunnel reports after each second of waiting.
  std::function<void(int second, TunnelView&)> during_wait;
  // Counts the sleeps, so it equals the seconds passed only while each sleep lasts one second.
  int seconds = 0;

  PublicLinkWorld world() {
    return {[this] { return tunnel; },
            [this](std::string_view base) {
              // Noted before the answer is chosen, so the list shows the order of the checks,
              // failed ones included.
              checked.emplace_back(base);
              if (answering.contains(std::string(base))) return HealthProbe::ours;
              return impostors.contains(std::string(base)) ? HealthProbe::foreign
                                                           : HealthProbe::unreachable;
            },
            [this] { return local; },
            [this] { ++forgotten; },
            [this](std::chrono::milliseconds d) {
              clock += d;
              ++seconds;
              // Runs after the clock has moved and may change the tunnel, which the next look at
              // it then reports.
              if (during_wait) during_wait(seconds, tunnel);
            },
            [this] { return clock; }};
  }
};

records::AppSettings stored(std::string url) {
  records::AppSettings s;
  s.public_download_url = std::move(url);
  return s;
}

TEST(PublicLink, AClosedTunnelFailsAtOnce) {
  FakeWorld w;
  // Both sources hold an address here, yet neither may be checked once the tunnel is closed.
  w.tunnel = {false, false, "https://a.example", false};
  auto r = resolve_public_link(w.world(), stored("https://b.example"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, kTunnelClosed);
  EXPECT_TRUE(w.checked.empty());
}

TEST(PublicLink, CandidatesInOrderUnusableOnesSkipped) {
  FakeWorld w;
  w.tunnel.url = " https://a.example/ ";
  w.answering = {"https://b.example"};
  // Addresses are tidied before the check: the tunnel's loses its blanks and closing slash, the
  // stored one its path. The tunnel's goes first, and the stored one is used because only it
  // answers.
  auto r = resolve_public_link(w.world(), stored("https://b.example/download/x"));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "https://b.example");
  EXPECT_EQ(w.checked, (std::vector<std::string>{"https://a.example", "https://b.example"}));
  EXPECT_EQ(w.forgotten, 0);

  FakeWorld skip;
  skip.tunnel.url = "http://localhost:19847";
  // The tunnel's own localhost address is unusable too, so an empty list shows that neither
  // candidate was even checked.
  for (const char* bad : {"https://abc.loca.lt", "ftp://x.example", "http://127.0.0.1:5"}) {
    skip.checked.clear();
    (void)resolve_public_link(skip.world(), stored(bad));
    EXPECT_TRUE(skip.checked.empty()) << bad;
  }
  // 127.0.0.2 is not loopback's usual name: tests rely on it as a "public" address.
  FakeWorld second;
  second.tunnel.url = "http://127.0.0.2:4000";
  second.answering = {"http://127.0.0.2:4000"};
  EXPECT_EQ(*resolve_public_link(second.world(), stored("")), "http://127.0.0.2:4000");
}

TEST(PublicLink, AFailingStoredAddressIsForgotten) {
  FakeWorld w;
  w.tunnel = {true, true, "https://a.example", false};
  w.answering = {"https://a.example"};
  EXPECT_EQ(*resolve_public_link(w.world(), stored("https://a.example")), "https://a.example");
  EXPECT_EQ(w.forgotten, 0);
  w.tunnel.url = "https://c.example";
  w.answering = {"https://c.example"};
  EXPECT_EQ(*resolve_public_link(w.world(), stored("https://gone.example")), "https://c.example");
  EXPECT_EQ(w.forgotten, 0);  // the tunnel's address passed first
  // Now no address answers. The stored one is dropped, once, and the tunnel's is still returned
  // because our server is up locally.
  w.answering.clear();
  w.local = true;
  EXPECT_EQ(*resolve_public_link(w.world(), stored("https://gone.example")), "https://c.example");
  EXPECT_EQ(w.forgotten, 1);
}

TEST(PublicLink, WithOurServerUpTheAddressIsUsedAsItIs) {
  // No public address answers the check, but our own server does locally, so the stored address is
  // taken without waiting.
  FakeWorld w;
  w.local = true;
  EXPECT_EQ(*resolve_public_link(w.world(), stored("https://stored.example")), "https://stored.example");
  EXPECT_EQ(w.seconds, 0);
}

TEST(PublicLink, AServerWithoutOurProofIsNeverUsed) {
  FakeWorld w;
  w.local = true;
  w.tunnel = {true, true, "https://someone-else.example", false};
  // A foreign answer is worse than none: the local server excuses an unreachable address, as in
  // the test above, but not one where somebody else answers.
  w.impostors = {"https://someone-else.example"};
  auto r = resolve_public_link(w.world(), stored("https://someone-else.example"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, kPublicUnreachable);
}

TEST(PublicLink, WaitsForTheTunnelThenFailsWithItsReason) {
  FakeWorld becomes_ready;
  // The address appears with the third sleep and ends the wait there. It is not among the
  // answering ones, so a ready tunnel's address is accepted without an answer.
  becomes_ready.during_wait = [](int s, TunnelView& t) {
    if (s == 3) t = {true, true, "https://late.example", false};
  };
  EXPECT_EQ(*resolve_public_link(becomes_ready.world(), stored("")), "https://late.example");
  EXPECT_EQ(becomes_ready.seconds, 3);

  FakeWorld never;
  auto r = resolve_public_link(never.world(), stored(""));
  EXPECT_EQ(r.error().message, kTunnelNotReady);
  // Ten sleeps on the fake clock, after which the wait is given up.
  EXPECT_EQ(never.seconds, 10);

  FakeWorld unreachable;
  // The tunnel is ready, but its address is a loopback one and nothing is stored, so no candidate
  // is left. When bore is blocked, that more exact reason replaces the general one.
  unreachable.tunnel = {true, true, "http://localhost:1", false};
  EXPECT_EQ(resolve_public_link(unreachable.world(), stored("")).error().message, kPublicUnreachable);
  unreachable.tunnel.bore_blocked = true;
  EXPECT_EQ(resolve_public_link(unreachable.world(), stored("")).error().message, kBoreBlocked);

  FakeWorld closes;
  // A tunnel that closes during the wait ends it at once, at the second sleep instead of the
  // tenth.
  closes.during_wait = [](int s, TunnelView& t) {
    if (s == 2) t = {false, false, std::nullopt, false};
  };
  EXPECT_EQ(resolve_public_link(closes.world(), stored("")).error().message, kTunnelClosed);
  EXPECT_EQ(closes.seconds, 2);
}

}  // namespace
}  // namespace velmora::delivery
