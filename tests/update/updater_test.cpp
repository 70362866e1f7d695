// The update check and the install up to the hand-over, against a fake of the maker's
// service on loopback, over the real command and a real database.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "commands/command_fixture.hpp"
#include "core/http_reason.hpp"
#include "db/settings.hpp"
#include "peers/peer_process.hpp"
#include "update/http_get.hpp"
#include "update/trust.hpp"
#include "update/updater.hpp"
#include "update_fakes.hpp"

namespace velmora::update {
namespace {

using namespace std::chrono_literals;
using commands::testing::CommandTest;

// The table fixes the parsing rule. Outer spaces and lower-case v's in front are dropped, the text
// is split at dots, and the first three parts count by their leading digits. A part with no
// leading digit, or too big for 64 bits, is 0: "3-beta.rc1.7" gives 3, 0 and 7, because "rc1"
// starts with a letter. A capital V is not dropped, so "V1.0.0" becomes 0.0.0.
TEST(UpdateVersion, ParsesTheWayTheServiceWritesIt) {
  const struct {
    const char* text;
    VersionTriple want;
  } cases[] = {
      {"0.1.16", {0, 1, 16}},   {" v0.1.17 ", {0, 1, 17}},     {"vv1.2.3", {1, 2, 3}},
      {"V1.0.0", {0, 0, 0}},    {"0.1", {0, 1, 0}},            {"1.2.3.9", {1, 2, 3}},
      {"3-beta.rc1.7", {3, 0, 7}}, {"0.1.16-beta", {0, 1, 16}},
      {"123456789012345678901.1.1", {0, 1, 1}},  // 21 digits
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0}},
      {"", {0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.want) << c.text;
  // Parts compare as numbers: 10 is above 9, although "0.10.0" sorts before "0.9.9" as text.
  EXPECT_GT(parse_version("0.10.0"), parse_version("0.9.9"));
  EXPECT_EQ(parse_version("1.2.3.9"), parse_version("1.2.3"));
}

// The order of the notes stays as sent; an entry that is empty or only spaces leaves no gap
// behind.
TEST(UpdateVersion, NotesAreTrimmedAndBlanksDropped) {
  EXPECT_EQ(collect_nonblank_trimmed({"  first ", "", "  ", "second"}),
            (std::vector<std::string>{"first", "second"}));
}

// A blank setting yields the built-in address alone. Spaces and trailing slashes go before the
// comparison, so the built-in written with a slash is listed once. The comparison minds case, so
// the HIZMET spelling stays as an address of its own.
TEST(UpdateAddresses, ConfiguredFirstThenBuiltIn) {
  const std::string builtin = "https://hizmet.example";
  const struct {
    const char* configured;
    std::vector<std::string> want;
  } cases[] = {
      {"", {builtin}},
      {"   ", {builtin}},
      {" https://kendi.example// ", {"https://kendi.example", builtin}},
      {"https://hizmet.example/", {builtin}},
      {"https://HIZMET.example", {"https://HIZMET.example", builtin}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(update_service_addresses(c.configured, builtin), c.want) << c.configured;
  // With neither address given the list is empty; it doesn't hold an empty string that would be
  // asked as an address.
  EXPECT_EQ(update_service_addresses("", ""), std::vector<std::string>{});
}

// Both calls get the same lookup and differ only in the flag, so the flag alone decides whether
// the variables count. The lookup is passed in, which keeps the real environment out of this test.
TEST(UpdateTrustRule, TestVariablesCountOnlyInHookBuilds) {
  auto env = [](std::string_view name) -> std::optional<std::string> {
    if (name == "VELMORA_TEST_UPDATE_KEY") return "-----BEGIN PUBLIC KEY-----";
    if (name == "VELMORA_TEST_SERVICE_URL") return "http://127.0.0.1:9";
    return std::nullopt;
  };
  const UpdateTrust release = update_trust(false, env);
  EXPECT_EQ(release.public_key, "");
  EXPECT_EQ(release.service_address, "");
  // Plain HTTP to loopback hangs on the same flag as the key and the address.
  EXPECT_FALSE(release.loopback_http);
  const UpdateTrust hooks = update_trust(true, env);
  EXPECT_EQ(hooks.public_key, "-----BEGIN PUBLIC KEY-----");
  EXPECT_EQ(hooks.service_address, "http://127.0.0.1:9");
  EXPECT_TRUE(hooks.loopback_http);
}

TEST(UpdateHttp, OnlyHttpsOrLoopbackInTests) {
  EXPECT_TRUE(update_address_allowed("https://a.example/x", false));
  EXPECT_TRUE(update_address_allowed("HTTPS://a.example", false));
  EXPECT_FALSE(update_address_allowed("http://127.0.0.1:80/", false));
  EXPECT_TRUE(update_address_allowed("http://127.0.0.1:80/", true));
  EXPECT_TRUE(update_address_allowed("http://127.5.6.7/", true));
  EXPECT_FALSE(update_address_allowed("http://128.0.0.1/", true));
  EXPECT_FALSE(update_address_allowed("http://127.0.0.1.example/", true));
  EXPECT_FALSE(update_address_allowed("ftp://a.example", true));
  EXPECT_EQ(status_with_reason(404), "404 Not Found");
  EXPECT_EQ(status_with_reason(413), "413 Payload Too Large");
  // A code without a known reason still gets a text; InstallRefusals expects the same words inside
  // the install's error.
  EXPECT_EQ(status_with_reason(599), "599 <unknown status code>");
}

// Sets up the service as the built-in address and a fresh key pair as the trusted one, both
// through test variables. The second service plays the address configured by the studio, and takes
// part only after configure() names it.
class UpdateTest : public CommandTest {
 protected:
  test::FakeService service;
  test::FakeService other;
  test::UpdateKey key;
  // The two variables are built from service and key, so they must stay declared below them:
  // members are initialised in the order of declaration.
  test::ScopedEnv service_url{"VELMORA_TEST_SERVICE_URL", service.base()};
  test::ScopedEnv update_key{"VELMORA_TEST_UPDATE_KEY", key.public_pem()};

  void configure(const std::string& address) {
    // The lock ends with this function, so the database is free again when the test runs its
    // command.
    auto guard = db->lock();
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(db::set_setting(*guard, "update_base_url", address));
  }
  static test::FakeService::Handler answer(int status, std::string body) {
    // Status and body are captured by value, because the handler runs long after this function has
    // returned.
    return [status, body](const httplib::Request&, httplib::Response& rs) {
      rs.status = status;
      rs.set_content(body, "application/json");
    };
  }
};

// An update is available only when the version is newer and the offer has both a Linux address and
// a signature; each of the rows "no signature" and "same version" lacks one of these. The version
// is reported as sent, with its "v", while the comparison uses the parsed numbers: "V1.0.0" counts
// as 0.0.0 and so is not newer than 0.1.16.
TEST_F(UpdateTest, CheckTable) {
  // The changes come out trimmed, without the blank ones and joined by a line break, hence "a\nb"
  // in the expected JSON.
  const std::string full = R"({"version":"v0.1.17","changes":[" a ",""," ","b"],"linux":"https://x.example/p","linux_sig":"c2ln"})";
  // The columns in the rejections count from 1 and point at the last character of the offending
  // token: the second "version" ends at column 28, and the 5 stands at column 10.
  const struct {
    const char* name;
    int status;
    std::string body;
    std::string want;  // the command's answer, or "!" + its rejection
  } cases[] = {
      {"offer", 200, full,
       R"({"current_version":"0.1.16","latest_version":"v0.1.17","notes":"a\nb","download_url":"https://x.example/p","available":true})"},
      {"notes when changes empty", 200, R"({"version":"0.2.0","changes":[],"notes":"n","windows":"w"})",
       R"({"current_version":"0.1.16","latest_version":"0.2.0","notes":"n","download_url":"","available":false})"},
      {"no signature", 200, R"({"version":"0.2.0","linux":"https://x.example/p"})",
       R"({"current_version":"0.1.16","latest_version":"0.2.0","notes":"","download_url":"https://x.example/p","available":false})"},
      {"same version", 200, R"({"version":"0.1.16","linux":"https://x","linux_sig":"s"})",
       R"({"current_version":"0.1.16","latest_version":"0.1.16","notes":"","download_url":"https://x","available":false})"},
      {"upper-case V", 200, R"({"version":"V1.0.0","linux":"https://x","linux_sig":"s"})",
       R"({"current_version":"0.1.16","latest_version":"V1.0.0","notes":"","download_url":"https://x","available":false})"},
      {"empty object", 200, "{}",
       R"({"current_version":"0.1.16","latest_version":"","notes":"","download_url":"","available":false})"},
      {"500", 500, "{}", "!güncelleme bilgisi alınamadı"},
      {"repeated key", 200, R"({"version":"0.2.0","version":"0.3.0"})",
       "!Güncelleme bilgisi okunamadı: duplicate field `version` at line 1 column 28"},
      {"wrong type", 200, R"({"linux":5})",
       "!Güncelleme bilgisi okunamadı: invalid type: integer `5`, expected a string at line 1 column 10"},
      {"not JSON", 200, "<html>", "!Güncelleme bilgisi okunamadı: "},
  };
  for (const auto& c : cases) {
    service.latest = answer(c.status, c.body);
    // The counter runs on through the table, so each row looks at its own difference.
    const int before = service.latest_requests;
    if (c.want.starts_with('!')) {
      const std::string got = rejected("check_app_update_cmd");
      // Only the beginning is compared, so that the "not JSON" row can leave the parser's own
      // words open.
      EXPECT_TRUE(got.starts_with(c.want.substr(1))) << c.name << ": " << got;
    }
    else EXPECT_EQ(resolved("check_app_update_cmd"), c.want) << c.name;
    // One request per row, also for the failing ones: a bad answer is not asked for again.
    EXPECT_EQ(service.latest_requests - before, 1) << c.name;
  }
}

// An address that answers 404 or 500 hands the check on to the next one; the check is rejected
// only when the last has failed too.
TEST_F(UpdateTest, AddressesAskedInOrder) {
  service.latest = answer(200, R"({"version":"0.1.17"})");
  other.latest = answer(404, "");
  // The slashes at the end must be cut off before the path is added.
  configure(other.base() + "//");
  EXPECT_NE(resolved("check_app_update_cmd"), "");
  EXPECT_EQ(other.latest_requests, 1);
  EXPECT_EQ(service.latest_requests, 1);

  other.latest = answer(500, "");
  service.latest = answer(500, "");
  EXPECT_EQ(rejected("check_app_update_cmd"), "güncelleme bilgisi alınamadı");

  configure(service.base());  // equal to the built-in: asked once
  service.latest = answer(200, "{}");
  // The service was already asked in the rounds above, so only the increase counts.
  const int before = service.latest_requests;
  (void)resolved("check_app_update_cmd");
  EXPECT_EQ(service.latest_requests - before, 1);
}

// The service over HTTPS: trusted through the test CA as the mail client trusts it, and
// without it the address fails before any request and the next one is asked.
TEST_F(UpdateTest, HttpsIsCheckedAgainstTheTrustedCertificates) {
  test::make_test_pki(dir.path / "pki");
  // The temporary path strings live until the end of this full statement, long enough for the
  // SSLServer constructor to read them.
  test::FakeService secure(std::make_unique<httplib::SSLServer>((dir.path / "pki" / "server-chain.pem").c_str(),
                                                                (dir.path / "pki" / "server.key").c_str()));
  secure.latest = answer(200, R"({"version":"0.1.17"})");
  // The fallback fails on purpose: a check that succeeds below can only have been answered over
  // HTTPS.
  service.latest = answer(500, "{}");
  configure(secure.base("https"));
  {
    // The test CA counts only inside this block; the check after it runs without it.
    test::ScopedEnv ca("VELMORA_TEST_CA_FILE", (dir.path / "pki" / "ca.pem").string());
    EXPECT_NE(resolved("check_app_update_cmd").find(R"("latest_version":"0.1.17")"), std::string::npos);
  }
  EXPECT_EQ(secure.latest_requests, 1);
  EXPECT_EQ(service.latest_requests, 0);
  EXPECT_EQ(rejected("check_app_update_cmd"), "güncelleme bilgisi alınamadı");
  // Still one: the handshake failed, so no request got through, and the fallback was asked
  // instead.
  EXPECT_EQ(secure.latest_requests, 1);
  EXPECT_EQ(service.latest_requests, 1);
}

// Head and body have separate limits, and each half of the test exceeds one of them: the server
// waits 1500 ms against 300 ms. Limits not named here keep their defaults.
TEST_F(UpdateTest, SlowHeadAndSlowBodyTimeOut) {
  const UpdateLimits limits{.check_head = 300ms, .check_body = 300ms};
  // Sleeping before the handler returns holds back the status line and headers too, which makes
  // this the slow head.
  service.latest = [](const httplib::Request&, httplib::Response& rs) {
    std::this_thread::sleep_for(1500ms);
    rs.set_content("{}", "application/json");
  };
  auto slow_head = check_for_update(state, limits);
  ASSERT_FALSE(slow_head);
  EXPECT_EQ(slow_head.error().message, kUpdateTimedOut);

  service.latest = [](const httplib::Request&, httplib::Response& rs) {
    rs.set_chunked_content_provider("application/json", [](std::size_t offset, httplib::DataSink& sink) {
      // The offset counts the bytes already sent. The first call sends "{" at once, so the head is
      // in time; the second, at offset 1, stalls, and only the body limit can end the check.
      if (offset == 0) {
        sink.write("{", 1);
        return true;
      }
      std::this_thread::sleep_for(1500ms);
      sink.write("}", 1);
      sink.done();
      return true;
    });
  };
  auto slow_body = check_for_update(state, limits);
  ASSERT_FALSE(slow_body);
  EXPECT_EQ(slow_body.error().message, kUpdateTimedOut);
}

TEST_F(UpdateTest, ParallelChecksShareOneRequest) {
  service.latest = [](const httplib::Request&, httplib::Response& rs) {
    // Keeps the first request open long enough for the other nine callers to arrive and join it.
    std::this_thread::sleep_for(400ms);
    rs.set_content(R"({"version":"0.1.17"})", "application/json");
  };
  // Each check is started with launch::async and gets its own thread; a deferred one would run
  // only at get(), one after another, and nothing would be shared.
  std::vector<std::future<Result<records::UpdateCheckResult>>> checks;
  for (int i = 0; i < 10; ++i)
    checks.push_back(std::async(std::launch::async, [this] { return check_app_update(state); }));
  for (auto& check : checks) {
    auto result = check.get();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->latest_version, "0.1.17");
  }
  // Ten callers got the full answer from a single request.
  EXPECT_EQ(service.latest_requests, 1);
}

// Each row breaks one condition of the install and expects its message, which also shows the order
// of the checks: a package of exactly 102,400 bytes with a foreign signature fails at the
// signature, so it had passed the size check before.
TEST_F(UpdateTest, InstallRefusals) {
  const std::string small(102'399, 'x');
  const std::string enough(102'400, 'x');
  struct Case {
    const char* name;
    std::string version;
    std::string package;       // what the package address answers (status 200)
    int package_status = 200;
    std::string signature;     // linux_sig; "sign" signs the package with our key
    // An empty optional, written {} in the rows, leaves the choice to the offer.
    std::optional<std::string> download_url;  // the argument; "" → the offered address
    std::string want;
  };
  const std::string own = "/p/Velmora-0.1.17";
  // The signature covers the version together with the package, so one made for 0.1.19 doesn't fit
  // an offer of 0.1.18. A valid signature doesn't help an offer that is not newer. In the last row
  // size and signature are right, but a file of x's can't answer with the offered version.
  const Case cases[] = {
      {"102,399 bytes", "0.1.17", small, 200, "sign", {}, "İndirilen dosya geçersiz"},
      {"102,400 bytes pass the size check", "0.1.17", enough, 200, "other", {}, "İmza doğrulanamadı"},
      {"404", "0.1.17", "", 404, "sign", {}, "İndirme başarısız (404 Not Found)"},
      {"599", "0.1.17", "", 599, "sign", {}, "İndirme başarısız (599 <unknown status code>)"},
      {"no signature", "0.1.17", enough, 200, "", {}, "İmza doğrulanamadı"},
      {"signature for another version", "0.1.18", enough, 200, "sign-0.1.19", {}, "İmza doğrulanamadı"},
      {"not newer", "0.1.16", enough, 200, "sign", {}, "İmza doğrulanamadı"},
      {"foreign address", "0.1.17", enough, 200, "sign", "https://elsewhere.example/p", "İndirme adresi doğrulanamadı"},
      {"package lies about its version", "0.1.17", enough, 200, "sign", {}, "İndirilen dosya geçersiz"},
  };
  for (const Case& c : cases) {
    std::string signature = c.signature;
    // This key's public half is the one the fixture trusts; "other" signs with a key pair made on
    // the spot.
    if (c.signature == "sign") signature = key.sign(c.version, c.package);
    else if (c.signature == "sign-0.1.19") signature = key.sign("0.1.19", c.package);
    else if (c.signature == "other") signature = test::UpdateKey().sign(c.version, c.package);
    // Doubled braces are fmt's way to write a single one.
    service.latest = answer(200, fmt::format(R"({{"version":"{}","linux":"{}{}","linux_sig":"{}"}})",
                                             c.version, service.base(), own, signature));
    service.package = [&](const httplib::Request&, httplib::Response& rs) {
      rs.status = c.package_status;
      rs.set_content(c.package, "application/octet-stream");
    };
    auto outcome = install_update(state, data_dir, c.download_url);
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_EQ(outcome.error().message, c.want) << c.name;
    // Nothing of a refused install stays in the data folder.
    for (const auto& entry : std::filesystem::directory_iterator(data_dir))
      EXPECT_FALSE(entry.path().filename().string().starts_with("update-")) << c.name;
  }
}

// The test build allows plain HTTP to loopback only, so a named host is refused even here.
TEST_F(UpdateTest, InstallRefusesPlainHttpAndNoAddress) {
  service.latest = answer(200, R"({"version":"0.1.17","linux":"http://paket.example/p","linux_sig":"s"})");
  EXPECT_EQ(install_update(state, data_dir, std::nullopt).error().message, "güncelleme adresi HTTPS değil");
  service.latest = answer(200, R"({"version":"0.1.17"})");
  // A blank argument counts as none, and this offer has no address to fall back on.
  EXPECT_EQ(install_update(state, data_dir, "   ").error().message, "İndirme adresi yok");
  EXPECT_EQ(service.package_requests, 0);
}

// The body needs 20 pieces of 10,000 bytes at 100 ms each, about 2 s, against a limit of 600 ms.
// Data keeps arriving all the while, so a limit on silence alone would not end it; the limit on
// the whole install must.
TEST_F(UpdateTest, TheWholeInstallIsBounded) {
  const std::string package(200'000, 'x');
  // Properly signed, so that time is the only reason left to refuse.
  service.latest = answer(200, fmt::format(R"({{"version":"0.1.17","linux":"{}/p","linux_sig":"{}"}})",
                                           service.base(), key.sign("0.1.17", package)));
  // The server may still be writing after the client gave up: it keeps its own copy.
  service.package = [body = std::make_shared<const std::string>(package)](const httplib::Request&,
                                                                          httplib::Response& rs) {
    rs.set_chunked_content_provider("application/octet-stream",
                                    [body](std::size_t offset, httplib::DataSink& sink) {
                                      if (offset >= body->size()) {
                                        sink.done();
                                        return true;
                                      }
                                      std::this_thread::sleep_for(100ms);
                                      // The package size must stay a multiple of 10,000: the last
                                      // piece starts at 190,000 and ends exactly at the end of the
                                      // body.
                                      sink.write(body->data() + offset, 10'000);
                                      return true;
                                    });
  };
  const UpdateLimits limits{.install_total = 600ms};
  const auto started = std::chrono::steady_clock::now();
  auto outcome = install_update(state, data_dir, std::nullopt, limits);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "Güncelleme zaman aşımına uğradı");
  // A wide margin for slow machines; the message above is what shows that the limit struck.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

}  // namespace
}  // namespace velmora::update
