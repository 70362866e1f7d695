// The program as a desktop user meets it, through the real binary: no tunnel program
// outlives it, a leftover of a killed run is ended at the next start, the download port
// held by somebody else leaves it running, a second start presents the first one's window,
// the bridge never serves the data folder, and a start that cannot go on says why in a
// dialog.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <string>

#include "app/program.hpp"
#include "db/database.hpp"
#include "db/settings.hpp"
#include "db/test_support.hpp"
#include "delivery/link_token.hpp"
#include "platform/child_record.hpp"
#include "platform/x_server.hpp"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kPortLine = R"(İndirme sunucusu dinliyor: port (\d+))";
constexpr const char* kBridgeLine = R"(http://127\.0\.0\.1:(\d+)/\?token=\S+)";

// A stand-in for localtunnel's `lt`: it notes its pid and runs until it is ended (each
// pause a short child, so that only the program itself could be left behind).
constexpr const char* kFakeLt =
    "#!/bin/sh\n"
    "echo $$ >> \"${FAKE_LT_PIDS:-/dev/null}\"\n"
    "while :; do sleep 0.2; done\n";

bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

bool gone_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (alive(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin_dir());
    {
      std::ofstream(bin_dir() / "lt") << kFakeLt;
    }
    fs::permissions(bin_dir() / "lt", fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
  }

  fs::path data_home() const { return dir_.path / "data"; }
  fs::path data_dir() const { return data_home() / "Velmora"; }
  fs::path db_file() const { return data_dir() / "velmora.db"; }
  fs::path bin_dir() const { return dir_.path / "bin"; }
  fs::path pid_file() const { return dir_.path / "lt.pids"; }

  std::vector<std::string> environment(std::vector<std::string> extra = {}) const {
    std::vector<std::string> env{"XDG_DATA_HOME=" + data_home().string(), "HOME=" + dir_.path.string(),
                                 "PATH=" + bin_dir().string() + ":/usr/bin:/bin",
                                 "FAKE_LT_PIDS=" + pid_file().string()};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  std::unique_ptr<Program> start(std::vector<std::string> args, std::vector<std::string> extra_env = {},
                                 std::string name = "velmora", std::vector<std::string> prefix = {}) {
    return std::make_unique<Program>(dir_.path, std::move(args), environment(std::move(extra_env)),
                                     std::move(name), fs::path(), std::move(prefix));
  }

  void seed(std::initializer_list<std::pair<std::string_view, std::string>> settings) const {
    fs::create_directories(data_dir());
    auto conn = db::open_database(db_file());
    ASSERT_TRUE(conn) << conn.error().message;
    for (const auto& [key, value] : settings) ASSERT_TRUE(db::set_setting(*conn, key, value));
  }

  // The pid of the fake `lt` the program started, once it runs.
  std::optional<pid_t> started_lt(std::chrono::milliseconds timeout = 10s) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(pid_file());
      pid_t pid = 0;
      if (in >> pid && pid > 0) return pid;
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  TempDir dir_;
};

// However the program ends, its tunnel program ends with it: kill -9 (the parent-death
// signal) and SIGHUP, the terminal closed (a clean end, as SIGTERM).
TEST_F(Desktop, NoTunnelProgramOutlivesTheProgram) {
  const struct {
    int signal;
    int status;
  } cases[] = {{SIGKILL, 128 + SIGKILL}, {SIGHUP, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    fs::remove(pid_file());
    seed({{"tunnel_provider", "localtunnel"}});
    auto program = start({"--headless", "--download-port", "0"});
    const auto lt = started_lt();
    ASSERT_TRUE(lt) << program->stderr_text();
    ASSERT_TRUE(alive(*lt));
    program->signal(c.signal);
    EXPECT_EQ(program->wait(5s), c.status) << program->stderr_text();
    EXPECT_TRUE(gone_within(*lt, 2s)) << "the tunnel program outlived the program";
  }
}

// A recorded program of a killed run that still runs is ended at the next start; a pid
// whose process is not the one recorded (another start time) is left alone.
TEST_F(Desktop, ALeftoverOfAKilledRunIsEndedAtTheNextStart) {
  fs::create_directories(data_dir());
  ::chmod(data_dir().c_str(), 0700);
  auto spawn = [&](std::vector<std::string> argv) {
    std::vector<char*> raw;
    for (auto& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    pid_t pid = -1;
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    EXPECT_EQ(posix_spawn(&pid, raw[0], nullptr, &attr, raw.data(), environ), 0);
    posix_spawnattr_destroy(&attr);
    return pid;
  };
  const std::string lt = (bin_dir() / "lt").string();
  const pid_t leftover = spawn({lt, "--port", "19847"});
  const pid_t stranger = spawn({lt, "--port", "1"});
  std::this_thread::sleep_for(100ms);  // both run their script now
  const auto leftover_start = platform::process_start_time(leftover);
  const auto stranger_start = platform::process_start_time(stranger);
  ASSERT_TRUE(leftover_start && stranger_start);
  {
    std::ofstream record(data_dir() / "tunnel-programs");
    record << leftover << ' ' << *leftover_start << ' ' << lt << '\n'
           << stranger << ' ' << *stranger_start + 1 << ' ' << lt << '\n'  // a reused pid
           << ::getpid() << ' ' << *platform::process_start_time(::getpid()) << ' ' << lt << '\n';
  }
  auto program = start({"--headless", "--download-port", "0"});
  EXPECT_TRUE(program->wait_for_stderr(kPortLine, 10s)) << program->stderr_text();
  EXPECT_TRUE(gone_within(leftover, 2s));
  int status = 0;
  ::waitpid(leftover, &status, 0);
  EXPECT_TRUE(alive(stranger)) << "a process that is not ours is never touched";
  EXPECT_NE(program->stderr_text().find(fmt::format("(pid {})", leftover)), std::string::npos)
      << program->stderr_text();
  program->signal(SIGTERM);
  EXPECT_EQ(program->wait(5s), 0);
  ::kill(stranger, SIGKILL);
  ::waitpid(stranger, &status, 0);
}

// Another program on the download port: ours runs without its server, the tunnel bar says
// so, and the server comes up once the port is free. The bridge's /file never serves the
// database, even with the data folder under a watched root.
TEST_F(Desktop, RunsWithoutTheDownloadServerWhileItsPortIsTaken) {
  const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);  // not inherited
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 4), 0);
  socklen_t size = sizeof address;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size);
  const int port = ntohs(address.sin_port);

  constexpr std::string_view secret = "0f8fad5b-d9cb-469f-a165-70867728950e";
  seed({{"download_secret", std::string(secret)}});
  {
    auto conn = db::open_database(db_file());
    ASSERT_TRUE(conn->execute("INSERT INTO watched_roots (id, path, added_at) VALUES ('r1', ?1, '')",
                              dir_.path.string()));
  }
  auto program = start({"--headless", "--download-port", std::to_string(port), "--http-bridge=127.0.0.1:0"},
                       {"VELMORA_DOWNLOAD_RETRY_MS=300", "PATH=/nonexistent"});
  const auto bridge = program->wait_for_stdout(kBridgeLine, 10s);
  ASSERT_TRUE(bridge) << program->stderr_text();
  const std::string token = *program->wait_for_stdout(R"(token=(\S+))", 1s);
  httplib::Client client("127.0.0.1", std::stoi(*bridge));
  const httplib::Headers headers{{"X-Velmora-Token", token}};
  const std::string taken =
      fmt::format("İndirme sunucusu başlatılamadı: {} portu başka bir program tarafından kullanılıyor", port);
  // The bridge may answer before the download server's first try has failed: until then the
  // bar says it is starting.
  const auto tunnel_status = [&] {
    for (const auto deadline = std::chrono::steady_clock::now() + 10s;;) {
      auto answer = client.Post("/ipc/get_tunnel_status", headers, "{}", "application/json");
      if (!answer || answer->body.find(R"("error":null)") == std::string::npos ||
          std::chrono::steady_clock::now() > deadline)
        return answer;
      std::this_thread::sleep_for(20ms);
    }
  };
  auto status = tunnel_status();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->body, fmt::format(R"({{"resolve":{{"running":false,"ready":false,"url":null,"error":"{0}",)"
                                      R"("message":"{0}","provider":null}}}})",
                                      taken))
      << program->stderr_text();
  EXPECT_EQ(program->stderr_text().find("İndirme sunucusu başlatılamadı: İndirme"), std::string::npos);

  for (const fs::path& secret : {db_file(), data_dir() / "velmora.db-wal"}) {
    auto file = client.Get("/file?path=" + httplib::detail::encode_query_param(secret.string()), headers);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 404) << secret;
  }

  ::close(holder);
  EXPECT_EQ(program->wait_for_stderr(kPortLine, 10s), std::to_string(port)) << program->stderr_text();
  httplib::Client server("127.0.0.1", port);
  auto health = server.Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->body, "Velmora OK");
  // The late server answers the verification form through the conversation engine (here:
  // no such session), not with the not-ready page.
  const std::int64_t in_an_hour =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() + 3600;
  auto form = server.Post("/dogrula", httplib::Params{{"t", delivery::sign_link_token(secret, delivery::LinkKind::verify,
                                                                                     "yok", in_an_hour)},
                                                      {"otp", "123456"},
                                                      {"phone", "0532 123 45 67"}});
  ASSERT_TRUE(form);
  EXPECT_NE(form->body.find("Oturum bulunamadı."), std::string::npos) << form->body;
  program->signal(SIGTERM);
  EXPECT_EQ(program->wait(5s), 0) << program->stderr_text();
}

// The settings page's "Velmora'yı kapat" (host:exit) ends the program cleanly, as closing
// the window does: answered, status 0, the tunnel program ended with it.
TEST_F(Desktop, HostExitEndsTheProgramAndItsTunnelProgram) {
  seed({{"tunnel_provider", "localtunnel"}});
  auto program = start({"--headless", "--download-port", "0", "--http-bridge=127.0.0.1:0"});
  const auto bridge = program->wait_for_stdout(kBridgeLine, 10s);
  ASSERT_TRUE(bridge) << program->stderr_text();
  const std::string token = *program->wait_for_stdout(R"(token=(\S+))", 1s);
  const auto lt = started_lt();
  ASSERT_TRUE(lt) << program->stderr_text();
  httplib::Client client("127.0.0.1", std::stoi(*bridge));
  auto answer = client.Post("/ipc/host:exit", {{"X-Velmora-Token", token}}, "{}", "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, R"({"resolve":null})");
  EXPECT_EQ(program->wait(5s), 0) << program->stderr_text();
  EXPECT_TRUE(gone_within(*lt, 2s)) << "the tunnel program outlived the program";
  // Stopped by the program itself, not only by the parent-death signal: the record is empty.
  EXPECT_FALSE(fs::exists(data_dir() / "tunnel-programs"));
}

// A headless instance answers a second start's request and does nothing else: the second
// start says so and ends with 0, the first one goes on running.
TEST_F(Desktop, AHeadlessInstanceAnswersASecondStart) {
  auto first = start({"--headless", "--download-port", "0"}, {}, "first");
  ASSERT_TRUE(first->wait_for_stderr(kPortLine, 10s)) << first->stderr_text();
  // The socket listens once the host is there, a moment after the server's line.
  struct stat socket_file {};
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (::stat((data_dir() / "velmora.sock").c_str(), &socket_file) != 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(::stat((data_dir() / "velmora.sock").c_str(), &socket_file), 0);
  EXPECT_EQ(socket_file.st_mode & 0777, 0600u);
  auto second = start({"--headless", "--download-port", "0"}, {}, "second");
  EXPECT_EQ(second->wait(5s), 0) << second->stderr_text();
  EXPECT_NE(second->stderr_text().find("öne getiriliyor"), std::string::npos) << second->stderr_text();
  EXPECT_FALSE(first->wait(300ms)) << "the first instance ended";
  first->signal(SIGTERM);
  EXPECT_EQ(first->wait(5s), 0) << first->stderr_text();
}

TEST_F(Desktop, HelpAndVersionAnswerAndEnd) {
  const struct {
    const char* arg;
    const char* holds;
  } cases[] = {{"--help", "--download-port PORT"}, {"-h", "Kullanım: velmora"}, {"--version", "Velmora 0.1.16"}};
  for (const auto& c : cases) {
    auto program = start({c.arg}, {}, std::string("opt") + c.arg);
    EXPECT_EQ(program->wait(5s), 0) << c.arg;
    EXPECT_NE(program->stdout_text().find(c.holds), std::string::npos) << program->stdout_text();
  }
}

// The window tests: a private X server each.
class DesktopWindow : public Desktop {
 protected:
  void SetUp() override {
    Desktop::SetUp();
    x_ = std::make_unique<velmora::testing::XServer>("1280x900x24");
    if (!x_->ok()) GTEST_SKIP() << x_->problem();
  }
  std::vector<std::string> display() const { return {"DISPLAY=" + x_->display(), "NO_AT_BRIDGE=1"}; }

  // The X window tree, as xwininfo lists it.
  std::string windows() const {
    std::string out;
    if (FILE* p = ::popen(("xwininfo -root -tree -display " + x_->display() + " 2>/dev/null").c_str(), "r")) {
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
      ::pclose(p);
    }
    return out;
  }

  bool window_shown(const std::string& name, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (windows().find(name) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // With VELMORA_SCREENSHOT_DIR set, the screen goes there as <name>.png.
  void screenshot(const std::string& name) const {
    const char* folder = std::getenv("VELMORA_SCREENSHOT_DIR");
    if (!folder) return;
    const std::string command = fmt::format("import -display {} -window root '{}/{}.png' 2>/dev/null",
                                            x_->display(), folder, name);
    (void)std::system(command.c_str());
  }

  std::unique_ptr<velmora::testing::XServer> x_;
};

// A second start presents the running window and ends with status 0.
TEST_F(DesktopWindow, ASecondStartPresentsTheRunningWindow) {
  auto first = start({"--download-port", "0"}, display(), "first");
  ASSERT_TRUE(first->wait_for_stderr(kPortLine, 15s)) << first->stderr_text();
  ASSERT_TRUE(window_shown("\"Velmora\"", 15s)) << windows();
  // The window's WM_CLASS instance is what the desktop entry's StartupWMClass names.
  EXPECT_NE(windows().find(R"("Velmora": ("com.kavelundar.velmora" )"), std::string::npos) << windows();
  auto second = start({"--download-port", "0"}, display(), "second");
  EXPECT_EQ(second->wait(5s), 0) << second->stderr_text();
  EXPECT_NE(second->stderr_text().find("Velmora zaten çalışıyor"), std::string::npos);
  EXPECT_NE(second->stderr_text().find("öne getiriliyor"), std::string::npos) << second->stderr_text();
  EXPECT_TRUE(first->wait_for_stderr("Pencere öne getirildi", 5s)) << first->stderr_text();
  first->signal(SIGTERM);
  EXPECT_EQ(first->wait(10s), 0) << first->stderr_text();
}

// The X server goes away under the window (the session ended): the program ends, and its
// tunnel program with it.
TEST_F(DesktopWindow, LosingTheDisplayTakesTheTunnelProgramAlong) {
  auto display = std::make_unique<velmora::testing::XServer>("1024x768x24");
  ASSERT_TRUE(display->ok()) << display->problem();
  seed({{"tunnel_provider", "localtunnel"}});
  auto program = start({"--download-port", "0"}, {"DISPLAY=" + display->display(), "NO_AT_BRIDGE=1"});
  const auto lt = started_lt(15s);
  ASSERT_TRUE(lt) << program->stderr_text();
  display.reset();  // Xvfb ends
  EXPECT_TRUE(program->wait(10s)) << "the program outlived its display";
  EXPECT_TRUE(gone_within(*lt, 2s)) << "the tunnel program outlived the program";
}

// A start that cannot go on shows why in a dialog (and the line on stderr, status 101).
TEST_F(DesktopWindow, StartUpFailuresAreShownInADialog) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string sentence;
    bool as_other_user;
  };
  const fs::path db = db_file();
  const std::vector<Case> cases = {
      {"corrupt",
       [&] {
         fs::create_directories(data_dir());
         std::ofstream(db, std::ios::binary) << std::string(8192, 'x');
       },
       fmt::format("Veritabanı dosyası bozuk görünüyor: {}. Dosyaya dokunulmadı; yedekten geri "
                   "yükleyebilir veya dosyayı taşıyıp Velmora'yı yeniden açabilirsiniz.",
                   db.string()),
       false},
      {"folder-is-a-file",
       [&] {
         fs::create_directories(data_home());
         std::ofstream(data_dir()) << "bir dosya";
       },
       "Veri klasörünün yerinde bir dosya var: " + data_dir().string(), false},
      {"read-only",
       [&] {
         seed({});
         ::chmod(db.c_str(), 0644);  // the database is another user's: ours may only read it
         ::chown(data_dir().c_str(), 65534, 65534);
       },
       "Veritabanı dosyasına yazılamıyor: " + db.string(), true},
      {"unreadable",
       [&] {
         seed({});
         ::chmod(db.c_str(), 0600);
         ::chown(data_dir().c_str(), 65534, 65534);
       },
       "Veritabanı dosyası okunamıyor: " + db.string(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.as_other_user && !root) continue;  // only root can hand the file to another user
    fs::remove_all(data_home());
    c.prepare();
    std::vector<std::string> prefix;
    if (c.as_other_user) {
      ::chmod(dir_.path.c_str(), 0755);
      ::chmod(data_home().c_str(), 0755);
      prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    }
    auto program = start({"--download-port", "0"}, display(), std::string("fail-") + c.name, prefix);
    ASSERT_TRUE(program->wait_for_stderr("Failed to initialize database", 10s)) << program->stderr_text();
    EXPECT_NE(program->stderr_text().find(c.sentence), std::string::npos) << program->stderr_text();
    EXPECT_TRUE(window_shown("Velmora ba", 10s)) << "no dialog:\n" << windows();
    screenshot(std::string("startup-") + c.name);
    EXPECT_FALSE(program->wait(0ms)) << "the dialog waits for the user";
    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(5s), 101);
  }
}

}  // namespace
}  // namespace velmora::test
