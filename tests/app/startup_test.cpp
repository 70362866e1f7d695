// The program as a user starts it: `velmora --headless` on a temporary data folder.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "app/program.hpp"
#include "db/database.hpp"
#include "db/settings.hpp"
#include "db/test_support.hpp"
#include "delivery/crypto.hpp"
#include "delivery/health.hpp"
#include "delivery/link_token.hpp"
#include "tunnel/health_peer.hpp"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs the real binary on a temporary data folder and watches it from outside: its output lines,
// its exit status, its HTTP answers and the settings in its database file. A test seeds the
// database first if it needs a certain state, starts the program, and waits for a port line before
// it connects or starts another one. Most tests then end the program with SIGTERM and expect
// status 0. Group 1 of this pattern is the port number, which port_of converts.
constexpr const char* kPortLine = R"(İndirme sunucusu dinliyor: port (\d+))";
// Tests that sign a link themselves, or run a peer that must prove itself, seed this value so that
// both sides compute with the same key.
constexpr std::string_view kKnownSecret = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Whether a new server could listen on `port` now, as our download server would bind it.
bool can_listen_on(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // The zeroed address means all interfaces. SO_REUSEADDR lets the bind pass over connections
  // still in TIME_WAIT, while a socket that is still listening makes it fail.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  ::listen(fd, 1) == 0;
  ::close(fd);
  return ok;
}

// Each test gets its own folder, and the paths here must match what the program derives from
// XDG_DATA_HOME. Program objects are locals of the tests, so they are gone before the folder
// member is destroyed.
class Startup : public testing::Test {
 protected:
  fs::path data_home() const { return dir_.path / "data"; }
  fs::path data_dir() const { return data_home() / "Velmora"; }
  fs::path db_file() const { return data_dir() / "velmora.db"; }

  // Port 0 lets the system pick a free port, and the PATH value keeps programs installed on the
  // test machine from being found. The name selects the output files, which are truncated at each
  // start, so two programs running at once need different names.
  std::unique_ptr<Program> start(std::vector<std::string> args = {"--headless", "--download-port", "0"},
                                 std::string name = "velmora") {
    return std::make_unique<Program>(
        dir_.path, std::move(args),
        std::vector<std::string>{"XDG_DATA_HOME=" + data_home().string(), "HOME=" + dir_.path.string(),
                                 "PATH=/nonexistent"},
        std::move(name));
  }

  // Waits for the download server's port line.
  static int port_of(Program& program) {
    // A missing line becomes 0, which the callers reject by asserting a port above 0.
    auto port = program.wait_for_stderr(kPortLine, 10s);
    return port ? std::stoi(*port) : 0;
  }

  static void stop(Program& program) {
    program.signal(SIGTERM);
    ASSERT_EQ(program.wait(5s), 0) << program.stderr_text();
  }

  // Opens its own connection for each call, so it works both while the program runs and after it
  // ended. A database that cannot be opened gives nothing, which is not equal to an empty stored
  // value.
  std::optional<std::string> setting(std::string_view key) const {
    auto conn = db::open_database(db_file());
    if (!conn) return std::nullopt;
    return db::get_setting(*conn, key);
  }

  // Call it before start(): the connection closes on return, so the program finds the values
  // already stored. An empty list still creates the folder and the database.
  void seed(std::initializer_list<std::pair<std::string_view, std::string>> settings) const {
    fs::create_directories(data_dir());
    auto conn = db::open_database(db_file());
    ASSERT_TRUE(conn) << conn.error().message;
    for (const auto& [key, value] : settings) ASSERT_TRUE(db::set_setting(*conn, key, value));
  }

  TempDir dir_;
};

TEST_F(Startup, HealthProofSecretAndSigterm) {
  auto program = start();
  const int port = port_of(*program);
  ASSERT_GT(port, 0) << program->stderr_text();
  ASSERT_NE(port, 19847);

  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(2s);
  auto plain = client.Get("/health");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->body, "Velmora OK");

  const auto secret = setting("download_secret");
  ASSERT_TRUE(secret);
  // The pattern is a lowercase version 4 UUID: the third group starts with 4 and the fourth with
  // 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(*secret, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << *secret;
  const std::string nonce = delivery::new_health_nonce();
  auto proved = client.Get("/health?c=" + nonce);
  ASSERT_TRUE(proved);
  // The expected proof is recomputed from the secret read out of the database, which shows that
  // the server keys its HMAC with the stored value.
  EXPECT_EQ(proved->get_header_value("X-Velmora-Proof"), delivery::hmac_sha256_hex(*secret, nonce));

  const auto asked = std::chrono::steady_clock::now();
  program->signal(SIGTERM);
  EXPECT_EQ(program->wait(2s), 0) << program->stderr_text();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
  EXPECT_TRUE(can_listen_on(port)) << "the port stays taken after the end";

  // The same output name is safe here because the first program has ended, and the truncated file
  // cannot offer its old port line to port_of.
  auto second = start();
  ASSERT_GT(port_of(*second), 0);
  EXPECT_EQ(setting("download_secret"), secret) << "the secret is kept across starts";
  stop(*second);
}

// The program wires the verification form to the conversation engine: a valid link's
// POST is answered by it (here: no such session), not by the not-ready page.
TEST_F(Startup, TheVerificationFormIsAnswered) {
  seed({{"download_secret", std::string(kKnownSecret)}});
  auto program = start();
  const int port = port_of(*program);
  ASSERT_GT(port, 0) << program->stderr_text();
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(2s);
  const std::int64_t in_an_hour =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() + 3600;
  // The token is correctly signed and valid for another hour, so the request gets past the link
  // check and fails only on the unknown session "yok".
  const httplib::Params form{{"t", delivery::sign_link_token(kKnownSecret, delivery::LinkKind::verify, "yok", in_an_hour)},
                             {"otp", "123456"},
                             {"phone", "0532 123 45 67"}};
  std::string body;
  // Up to 50 tries with 100 ms between them, so about five seconds for the not-ready page to go
  // away.
  for (int i = 0; i < 50; ++i) {  // the shared state is installed just after the port line
    auto res = client.Post("/dogrula", form);
    body = res ? res->body : std::string();
    if (body.find("Sistem henüz hazır değil") == std::string::npos) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_NE(body.find("Oturum bulunamadı."), std::string::npos) << body;
  stop(*program);
}

TEST_F(Startup, BlankSecretIsReplaced) {
  // Two spaces are not an empty string, so this covers a secret that is blank only once whitespace
  // is ignored.
  seed({{"download_secret", "  "}});
  auto program = start();
  ASSERT_GT(port_of(*program), 0);
  const auto secret = setting("download_secret");
  ASSERT_TRUE(secret);
  // 32 hex digits and 4 dashes.
  EXPECT_EQ(secret->size(), 36u);
  stop(*program);
}

TEST_F(Startup, RegularFileInPlaceOfTheDataFolder) {
  // Only the parent is created as a folder; the next line puts a file where the program expects
  // its own folder.
  fs::create_directories(data_home());
  { std::ofstream(data_dir()) << "not a folder"; }
  auto program = start();
  EXPECT_EQ(program->wait(10s), 101);
  EXPECT_TRUE(program->stderr_text().starts_with("Failed to initialize database")) << program->stderr_text();
}

TEST_F(Startup, SecondStartEndsAtOnce) {
  auto first = start();
  // The first program must be up before the second starts, otherwise either of them could be the
  // one that gives way.
  ASSERT_GT(port_of(*first), 0);
  auto second = start({"--headless", "--download-port", "0"}, "second");
  EXPECT_EQ(second->wait(2s), 0);
  const std::string lines = second->stderr_text();
  EXPECT_NE(lines.find("Velmora zaten çalışıyor"), std::string::npos) << lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
  // A zero timeout polls once and yields nothing while the process is still running.
  EXPECT_FALSE(first->wait(0ms)) << "the first program runs on";
  stop(*first);
}

TEST_F(Startup, StaleAddressesAreClearedWithTheirLine) {
  const struct {
    std::string address;
    std::string line;
  } cases[] = {
      {"https://abc.loca.lt", "Eski localtunnel adresi temizlendi — ngrok/bore ile yenilenecek"},
      {"https://ab12-88-1-2-3.ngrok-free.app",
       "Otomatik mod: eski ngrok adresi temizlendi — bore tüneli tercih edilecek"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    seed({{"tunnel_provider", "auto"}, {"public_download_url", c.address}});
    auto program = start();
    EXPECT_TRUE(program->wait_for_stderr(c.line, 10s)) << program->stderr_text();
    stop(*program);
    // The setting must still exist with an empty value; a missing one would compare unequal.
    EXPECT_EQ(setting("public_download_url"), "");
    // Checked after the stop, when stderr is complete. The word opens the line that the next test
    // expects for a cached address found offline.
    EXPECT_EQ(program->stderr_text().find("Önbellekteki"), std::string::npos) << "no probe";
  }
}

// A stored address on 127.0.0.2 is taken again only when the server there proves it is ours.
TEST_F(Startup, StoredAddressIsAdoptedOnlyWithOurProof) {
  const struct {
    HealthPeer::Mode mode;
    bool adopted;
  } cases[] = {{HealthPeer::Mode::ours, true},
               {HealthPeer::Mode::no_proof, false},
               {HealthPeer::Mode::wrong_proof, false}};
  for (const auto& c : cases) {
    // The peer lives for one pass of the loop and is destroyed after the program has stopped, so
    // the address stays answerable for the whole run.
    HealthPeer peer(c.mode, std::string(kKnownSecret));
    SCOPED_TRACE(peer.url());
    seed({{"download_secret", std::string(kKnownSecret)},
          {"tunnel_provider", "bore"},
          {"public_download_url", peer.url()}});
    auto program = start({"--headless", "--download-port", "0", "--http-bridge=127.0.0.1:0"});
    const auto bridge = program->wait_for_stdout(R"(http://127\.0\.0\.1:(\d+)/\?token=\S+)", 10s);
    ASSERT_TRUE(bridge) << program->stderr_text();
    // Dereferenced without a check because the pattern matched just above already required a token
    // on the same line.
    const std::string token =
        *program->wait_for_stdout(R"(token=(\S+))", 1s);
    httplib::Client client("127.0.0.1", std::stoi(*bridge));
    const httplib::Headers headers{{"X-Velmora-Token", token}};
    if (c.adopted) {
      // The doubled braces are fmt's escape for single ones. The body is compared as a whole, so
      // key order and the null fields count too.
      const std::string ready = fmt::format(
          R"({{"resolve":{{"running":true,"ready":true,"url":"{}","error":null,)"
          R"("message":"Hazır — müşteri linkleri çalışır","provider":null}}}})",
          peer.url());
      std::string last;
      // Adoption happens some time after the bridge is up, so the status is polled up to 100 times
      // at 50 ms, about five seconds.
      for (int i = 0; i < 100 && last != ready; ++i) {
        auto status = client.Post("/ipc/get_tunnel_status", headers, "{}", "application/json");
        last = status ? status->body : "";
        if (last != ready) std::this_thread::sleep_for(50ms);
      }
      EXPECT_EQ(last, ready);
      stop(*program);
      EXPECT_EQ(setting("public_download_url"), peer.url());
    } else {
      // Each wait searches stderr from its beginning, so the two lines are both required but their
      // order is not checked.
      EXPECT_TRUE(program->wait_for_stderr("Önbellekteki tünel adresi çevrimdışı, yok sayılıyor: " + peer.url(), 15s));
      EXPECT_TRUE(program->wait_for_stderr("Çevrimdışı müşteri adresi temizlendi — tünel yeniden kurulacak: " + peer.url(), 15s))
          << program->stderr_text();
      stop(*program);
      EXPECT_EQ(setting("public_download_url"), "");
    }
  }
}

// The set-up hook starts the start-up import: a project folder under a watched root
// becomes a project without anybody asking.
TEST_F(Startup, TheStartUpImportTakesInWatchedRoots) {
  const fs::path root = dir_.path / "Arşiv";
  fs::create_directories(root / "2024-06-15 Zeynep & Can");
  // Creates the tables, so that the watched root can be inserted before the program's first start.
  seed({});
  {
    auto conn = db::open_database(db_file());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->execute("INSERT INTO watched_roots (id, path, added_at) VALUES ('r1', ?1, '')", root.string()));
  }
  auto program = start();
  ASSERT_GT(port_of(*program), 0);
  std::int64_t projects = 0;
  // Polls for up to 250 × 20 ms, about five seconds. A database that cannot be opened or queried
  // at that moment counts as no project yet.
  for (int i = 0; i < 250 && projects == 0; ++i) {
    std::this_thread::sleep_for(20ms);
    auto conn = db::open_database(db_file());
    if (conn)
      projects = conn->query_row("SELECT COUNT(*) FROM weddings",
                                 [](const db::Statement& row) { return row.column_i64(0); })
                     .value_or(0);
  }
  EXPECT_EQ(projects, 1);
  stop(*program);
}

TEST_F(Startup, HttpBridgeWantsItsToken) {
  auto program = start({"--headless", "--download-port", "0", "--http-bridge=127.0.0.1:0"});
  const auto port = program->wait_for_stdout(R"(http://127\.0\.0\.1:(\d+)/)", 10s);
  ASSERT_TRUE(port) << program->stderr_text();
  const std::string token = *program->wait_for_stdout(R"(token=(\S+))", 1s);
  httplib::Client client("127.0.0.1", std::stoi(*port));
  // The same call is made without and then with the token header, so the 403 can only come from
  // the missing token.
  auto refused = client.Post("/ipc/get_app_version", "{}", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  auto answered = client.Post("/ipc/get_app_version", {{"X-Velmora-Token", token}}, "{}", "application/json");
  ASSERT_TRUE(answered);
  // The version is part of the exact body, so this line has to change together with the program's
  // version.
  EXPECT_EQ(answered->body, R"({"resolve":"0.1.16"})");
  stop(*program);
}

}  // namespace
}  // namespace velmora::test
