// The relay client against a fake relay (HTTPS with the test CA, and plain HTTP on
// loopback): registration, the connection test and the job poll, with a real database.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "db/db_handle.hpp"
#include "db/settings.hpp"
#include "db/test_support.hpp"
#include "peers/fake_relay.hpp"
#include "peers/peer_process.hpp"
#include "relay/job_poll.hpp"
#include "relay/registration.hpp"
#include "relay/relay_http.hpp"

namespace velmora::relay {
namespace {

using namespace std::chrono_literals;
using test::FakeRelay;
using Answers = std::deque<FakeRelay::Answer>;

class RelayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    test::make_test_pki(dir_->path / "pki");
    relay_ = new FakeRelay(dir_->path / "pki");
  }
  static void TearDownTestSuite() {
    delete relay_;
    delete dir_;
  }
  void SetUp() override {
    relay_->reset();
    auto conn = db::open_database(data.path / "velmora.db");
    ASSERT_TRUE(conn);
    db = std::make_shared<db::DbHandle>(std::move(*conn));
    set("relay_url", relay_->base() + "/ ");
    set("relay_api_key", "anahtar");
    set("whatsapp_phone_id", "telefon");
    set("whatsapp_token", "jeton");
  }
  void set(std::string_view key, std::string_view value) {
    auto conn = db->lock();
    ASSERT_TRUE(db::set_setting(*conn, key, value));
  }
  std::optional<std::string> get(std::string_view key) {
    auto conn = db->lock();
    return db::get_setting(*conn, key);
  }
  records::AppSettings settings() {
    auto conn = db->lock();
    return db::load_settings(*conn);
  }

  static test::TempDir* dir_;
  static FakeRelay* relay_;
  test::TempDir data;
  test::ScopedEnv ca{"VELMORA_TEST_CA_FILE", (dir_->path / "pki" / "ca.pem").string()};
  std::shared_ptr<db::DbHandle> db;
};
test::TempDir* RelayTest::dir_ = nullptr;
FakeRelay* RelayTest::relay_ = nullptr;

TEST(RelayAddress, BaseAndAllowedSchemes) {
  EXPECT_EQ(relay_base("  https://r.example//  "), "https://r.example");
  EXPECT_EQ(relay_base("https://r.example/ "), "https://r.example");
  const struct { const char* url; bool allowed; } cases[] = {
      {"https://relay.example/api", true},   {"http://relay.example/api", false},
      {"http://127.0.0.5:8080/x", true},     {"http://localhost:1/x", true},
      {"http://[::1]:1/x", true},            {"http://127.0.0.1.example/x", false},
      {"ftp://127.0.0.1/x", false},          {"relay.example", false},
  };
  for (const auto& c : cases) EXPECT_EQ(relay_address_allowed(c.url), c.allowed) << c.url;
  const std::string long_body = std::string(299, 'a') + "ş" + "\r\nrest";
  EXPECT_EQ(echoed_body(long_body), std::string(299, 'a')) << "cut before a split character";
  EXPECT_EQ(echoed_body("satır\r\nikinci"), "satır  ikinci");
}

TEST_F(RelayTest, RegistrationSendsTheStudioNameAndKeepsTheId) {
  auto id = register_relay_client(*db, settings());
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_EQ(*id, "istemci-1");
  EXPECT_EQ(get("relay_client_id"), "istemci-1");
  auto sent = relay_->requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].target, "/api/client/register") << "no double slash after the trailing one";
  EXPECT_EQ(sent[0].api_key, "anahtar");
  EXPECT_EQ(sent[0].body, R"({"photographer_name":"Velmora"})");

  // A stored id: nothing sent.
  ASSERT_TRUE(register_relay_client(*db, settings()));
  EXPECT_EQ(relay_->requests().size(), 1u);

  // An empty stored id counts as none; an empty studio name is sent as such.
  set("relay_client_id", "");
  set("studio_name", "");
  ASSERT_TRUE(register_relay_client(*db, settings()));
  ASSERT_EQ(relay_->requests().size(), 2u);
  EXPECT_EQ(relay_->requests()[1].body, R"({"photographer_name":""})");
}

// Each row: the relay's answer to the registration and the failure it gives; nothing is
// stored for any of them.
TEST_F(RelayTest, RefusedRegistrationsStoreNothing) {
  const std::string long_text(400, 'x');
  const struct { const char* name; FakeRelay::Answer answer; std::string failure; } cases[] = {
      {"403 with a text", {403, "yasak"}, "Relay kaydı reddedildi: yasak"},
      {"403 empty", {403, ""}, "Relay kaydı reddedildi: "},
      {"long body cut", {500, long_text}, "Relay kaydı reddedildi: " + std::string(300, 'x')},
      {"2xx without client_id", {200, R"({"id":"x"})"}, "Relay yanıtı okunamadı"},
      {"a redirect is not followed", {307, "", {{"Location", "/api/client/register2"}}}, "Relay kaydı reddedildi: "},
  };
  for (const auto& c : cases) {
    relay_->reset();
    relay_->script("POST /api/client/register", {c.answer});
    auto id = register_relay_client(*db, settings());
    ASSERT_FALSE(id) << c.name;
    EXPECT_EQ(id.error().message, c.failure) << c.name;
    EXPECT_EQ(relay_->requests().size(), 1u) << c.name;
    EXPECT_EQ(get("relay_client_id"), std::nullopt) << c.name;
  }
}

TEST_F(RelayTest, PlainHttpIsRefusedUnsentExceptOnLoopback) {
  set("relay_url", "http://relay.example");
  auto id = register_relay_client(*db, settings());
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().message, "Relay adresi https:// ile başlamalı.");
  auto polled = poll_relay_jobs(*db, {}, *std::make_unique<HandledJobs>());
  ASSERT_FALSE(polled);
  EXPECT_EQ(polled.error().message, "Relay adresi https:// ile başlamalı.");
  EXPECT_TRUE(relay_->requests().empty());

  FakeRelay plain(dir_->path / "pki", false);
  set("relay_url", plain.base());
  auto local = register_relay_client(*db, settings());
  ASSERT_TRUE(local) << local.error().message;
  EXPECT_EQ(plain.requests().size(), 1u);
}

TEST_F(RelayTest, ASettingsSaveDuringASlowRegistrationSurvives) {
  relay_->script("POST /api/client/register", {{200, R"({"client_id":"yavas"})", {}, 800ms}});
  const records::AppSettings before = settings();
  std::thread registering([&] { EXPECT_TRUE(register_relay_client(*db, before)); });
  std::this_thread::sleep_for(300ms);
  set("smtp_host", "smtp.yeni.example");
  set("relay_api_key", "yeni-anahtar");
  registering.join();
  EXPECT_EQ(get("relay_client_id"), "yavas");
  EXPECT_EQ(get("smtp_host"), "smtp.yeni.example");
  EXPECT_EQ(get("relay_api_key"), "yeni-anahtar");
}

TEST_F(RelayTest, ConnectionTest) {
  const struct { const char* name; std::function<void()> arrange; std::string answer; } cases[] = {
      {"no address", [&] { set("relay_url", "  "); }, "Relay sunucu URL'si girin"},
      {"no key", [&] { set("relay_api_key", ""); }, "Relay API anahtarı girin"},
      {"404", [] { relay_->script("GET /health", {{404, "yok"}}); },
       "Relay sunucusu yanıt vermiyor (HTTP 404 Not Found)"},
      {"599", [] { relay_->script("GET /health", {{599, ""}}); },
       "Relay sunucusu yanıt vermiyor (HTTP 599 <unknown status code>)"},
      {"nobody listens", [&] { set("relay_url", "https://127.0.0.1:1"); }, "Relay sunucusuna ulaşılamadı"},
      {"registered", [&] { set("relay_client_id", "kayitli"); }, "Relay bağlantısı başarılı. İstemci ID: kayitli"},
  };
  for (const auto& c : cases) {
    SetUp();  // the same database file: each row starts from the stored settings
    c.arrange();
    ::testing::internal::CaptureStderr();
    auto answer = test_relay_connection(*db);
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer ? *answer : answer.error().message, c.answer) << c.name;
  }
  SetUp();
  set("relay_client_id", "");
  auto answer = test_relay_connection(*db);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(*answer, "Relay bağlantısı başarılı. İstemci ID: istemci-1");
  const auto sent = relay_->requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].target, "/health");
  EXPECT_EQ(sent[0].api_key, std::nullopt) << "the health check never carries the key";
}

class JobPoll : public RelayTest {
 protected:
  struct Handled { std::string channel, sender, content; };
  std::vector<Handled> handled;
  std::vector<std::pair<std::string, std::string>> sent;  // to, text
  std::string failing_sender;
  HandledJobs memory;
  TestClock clock{std::chrono::sys_days(std::chrono::year(2026) / 12 / 27) + 10h};

  RelayPollHooks hooks() {
    return {.handle = [this](std::string_view ch, std::string_view sender, std::string_view content) -> Result<std::string> {
              handled.push_back({std::string(ch), std::string(sender), std::string(content)});
              if (sender == failing_sender) return fail("oturum kilitli");
              return fmt::format("yanıt: {}", content);
            },
            .send = [this](const records::AppSettings&, std::string_view to, std::string_view text) -> Status {
              sent.emplace_back(std::string(to), std::string(text));
              return {};
            }};
  }
  Status poll() { return poll_relay_jobs(*db, hooks(), memory, {.clock = &clock}); }
  std::vector<FakeRelay::Request> completions() {
    std::vector<FakeRelay::Request> out;
    for (auto& r : relay_->requests())
      if (r.target.ends_with("/complete")) out.push_back(r);
    return out;
  }
  static std::string jobs(const nlohmann::json& list) { return nlohmann::json{{"jobs", list}}.dump(); }
};

TEST_F(JobPoll, IncompleteSettingsSendNothing) {
  set("whatsapp_token", "");
  ASSERT_TRUE(poll());
  EXPECT_TRUE(relay_->requests().empty()) << "not even the registration";
  EXPECT_EQ(get("whatsapp_last_poll_ok"), std::nullopt);
}

TEST_F(JobPoll, AnEmptyListStampsThePollAndIdsAreEncoded) {
  set("relay_client_id", "id/ü&x");
  ASSERT_TRUE(poll());
  ASSERT_EQ(relay_->requests().size(), 1u);
  EXPECT_EQ(relay_->requests()[0].target, "/api/client/jobs?client_id=id%2F%C3%BC%26x");
  EXPECT_EQ(relay_->requests()[0].api_key, "anahtar");
  const auto seconds = std::chrono::floor<std::chrono::seconds>(clock.now().time_since_epoch()).count();
  EXPECT_EQ(get("whatsapp_last_poll_ok"), std::to_string(seconds));
}

TEST_F(JobPoll, AFailedListKeepsTheOldStamp) {
  set("whatsapp_last_poll_ok", "100");
  const struct { FakeRelay::Answer answer; std::string failure; } cases[] = {
      {{500, "boom"}, "Relay iş kuyruğu hatası: boom"},
      {{200, R"({"isler":[]})"}, "Relay iş listesi okunamadı"},
      {{302, "", {{"Location", "/elsewhere"}}}, "Relay iş kuyruğu hatası: "},
  };
  for (const auto& c : cases) {
    relay_->script("GET /api/client/jobs", {c.answer});
    auto polled = poll();
    ASSERT_FALSE(polled);
    EXPECT_EQ(polled.error().message, c.failure);
  }
  set("relay_url", "https://127.0.0.1:1");
  ::testing::internal::CaptureStderr();
  auto polled = poll();
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(polled);
  EXPECT_EQ(polled.error().message, "Relay iş kuyruğu alınamadı");
  EXPECT_EQ(get("whatsapp_last_poll_ok"), "100");
  EXPECT_TRUE(handled.empty());
}

TEST_F(JobPoll, JobsAreHandledAndCompletedAFailedOneWithTheApology) {
  relay_->script("GET /api/client/jobs",
                 {{200, jobs({{{"id", "a/b?c#d"}, {"sender_id", "905551112233"}, {"content", "Merhaba"}},
                              {{"id", "j2"}, {"sender_id", "905550000000"}, {"content", "kod"}},
                              {{"id", "j3"}, {"content", "eksik gönderen"}}})}});
  failing_sender = "905550000000";
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(poll());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("WhatsApp mesajı işlenemedi (905550000000): oturum kilitli\n"), std::string::npos) << err;
  ASSERT_EQ(handled.size(), 2u) << "the malformed job is not handed on";
  EXPECT_EQ(handled[0].channel, "whatsapp");
  EXPECT_EQ(handled[0].sender, "905551112233");
  EXPECT_EQ(sent, (std::vector<std::pair<std::string, std::string>>{{"905550000000", std::string(kJobApology)}}));
  const auto done = completions();
  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(done[0].target, "/api/client/jobs/a%2Fb%3Fc%23d/complete");
  EXPECT_EQ(done[0].body, R"({"reply":"yanıt: Merhaba"})");
  EXPECT_EQ(done[0].api_key, "anahtar");
  EXPECT_EQ(done[1].target, "/api/client/jobs/j2/complete");
  EXPECT_EQ(nlohmann::json::parse(done[1].body)["reply"], kJobApology);
  EXPECT_EQ(done[2].target, "/api/client/jobs/j3/complete");
  EXPECT_EQ(nlohmann::json::parse(done[2].body)["reply"], kJobApology);
}

TEST_F(JobPoll, AFailedCompletionIsOnlyCompletedNextCycle) {
  const auto three = jobs({{{"id", "j1"}, {"sender_id", "s1"}, {"content", "bir"}},
                           {{"id", "j2"}, {"sender_id", "s2"}, {"content", "iki"}},
                           {{"id", "j3"}, {"sender_id", "s3"}, {"content", "üç"}}});
  relay_->script("GET /api/client/jobs", {{200, three}, {200, jobs({{{"id", "j2"}, {"sender_id", "s2"}, {"content", "iki"}}})}});
  relay_->script("POST /api/client/jobs/j2/complete", {{503, "meşgul"}, {200, "{}"}});
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(poll());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Relay job tamamlanamadı (j2): Job tamamlanamadı: meşgul\n");
  EXPECT_EQ(handled.size(), 3u);
  EXPECT_EQ(completions().size(), 3u);
  EXPECT_TRUE(get("whatsapp_last_poll_ok"));

  ASSERT_TRUE(poll());
  EXPECT_EQ(handled.size(), 3u) << "the conversation is not asked again";
  const auto done = completions();
  ASSERT_EQ(done.size(), 4u);
  EXPECT_EQ(done[3].target, "/api/client/jobs/j2/complete");
  EXPECT_EQ(done[3].body, R"({"reply":"yanıt: iki"})");
}

// Ids go as the relay gave them except for what RFC 3986 reserves: letters, digits, "-",
// ".", "_" and "~" are not encoded, everything else is, so each id stays one query value
// or one path segment (a job id of dots alone has its dots encoded, or it would name a
// folder).
TEST_F(JobPoll, IdsAreEncodedOnlyWhereTheURIReservesACharacter) {
  const std::pair<std::string, std::string> client_ids[] = {
      {"istemci-7", "istemci-7"},
      {"a.b_c~D9", "a.b_c~D9"},
      {"id/ü&x", "id%2F%C3%BC%26x"},
      {"a b=c#d?e", "a%20b%3Dc%23d%3Fe"},
  };
  const std::pair<std::string, std::string> job_ids[] = {
      {"job-1", "job-1"},
      {"a.b_c~D9", "a.b_c~D9"},
      {"a/b?c#d", "a%2Fb%3Fc%23d"},
      {"ş ü", "%C5%9F%20%C3%BC"},
      {"50%+x", "50%25%2Bx"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..."},
  };
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [id, encoded] : job_ids) list.push_back({{"id", id}, {"sender_id", "s-" + id}, {"content", "x"}});
  for (const auto& [client_id, encoded_client] : client_ids) {
    relay_->reset();
    relay_->script("GET /api/client/jobs", {{200, jobs(list)}});
    memory = HandledJobs{};
    set("relay_client_id", client_id);
    ASSERT_TRUE(poll());
    const auto sent = relay_->requests();
    ASSERT_EQ(sent.size(), 1 + std::size(job_ids)) << client_id;
    EXPECT_EQ(sent[0].target, "/api/client/jobs?client_id=" + encoded_client);
    for (std::size_t i = 0; i < std::size(job_ids); ++i)
      EXPECT_EQ(sent[1 + i].target, "/api/client/jobs/" + job_ids[i].second + "/complete") << job_ids[i].first;
  }
}

TEST_F(JobPoll, TheHandledJobsKeepTheNewestThousand) {
  HandledJobs jobs;
  for (int i = 0; i < 1005; ++i) jobs.remember(fmt::format("j{}", i), "r");
  EXPECT_EQ(jobs.size(), kRememberedJobs);
  EXPECT_FALSE(jobs.reply("j4"));
  EXPECT_EQ(jobs.reply("j5"), "r");
}

TEST_F(JobPoll, APollStopsBetweenJobsOnceTheFlagClears) {
  relay_->script("GET /api/client/jobs", {{200, jobs({{{"id", "j1"}, {"sender_id", "s1"}, {"content", "bir"}},
                                                      {{"id", "j2"}, {"sender_id", "s2"}, {"content", "iki"}}})}});
  std::atomic<bool> running{true};
  RelayPollHooks h = hooks();
  auto inner = h.handle;
  h.handle = [&](std::string_view c, std::string_view s, std::string_view m) {
    running = false;
    return inner(c, s, m);
  };
  ASSERT_TRUE(poll_relay_jobs(*db, h, memory, {.clock = &clock, .running = &running}));
  EXPECT_EQ(handled.size(), 1u);
  EXPECT_EQ(completions().size(), 1u) << "the handled job is still completed";
}

}  // namespace
}  // namespace velmora::relay
