// The backup and the restore of a 300 MB database killed with SIGKILL at their riskiest
// moments, through velmora-cli: nothing half-made appears, the database stays sound.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <thread>

#include "backup_fixture.hpp"

extern char** environ;

namespace velmora::backup::testing {
namespace {

const std::string kCli = std::string(VELMORA_BINARY_DIR) + "/velmora-cli";

// The targets of the process's open descriptors.
std::vector<std::string> open_files(pid_t pid) {
  std::vector<std::string> targets;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = ::opendir(folder.c_str());
  if (!d) return targets;
  while (dirent* e = ::readdir(d)) {
    char target[4096];
    const ssize_t n = ::readlink((folder + "/" + e->d_name).c_str(), target, sizeof target);
    if (n > 0) targets.emplace_back(target, static_cast<std::size_t>(n));
  }
  ::closedir(d);
  return targets;
}

// The size of the process's open file whose target starts with `prefix` (-1 if none).
long long unnamed_size(pid_t pid, const std::string& prefix) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = ::opendir(folder.c_str());
  if (!d) return -1;
  long long size = -1;
  while (dirent* e = ::readdir(d)) {
    const std::string fd = folder + "/" + e->d_name;
    char target[4096];
    const ssize_t n = ::readlink(fd.c_str(), target, sizeof target);
    struct stat st {};
    if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)).starts_with(prefix) && ::stat(fd.c_str(), &st) == 0)
      size = st.st_size;
  }
  ::closedir(d);
  return size;
}

class KillTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path data_dir = dir.path / "Velmora";
  fs::path live = data_dir / "velmora.db";
  fs::path dest_dir = dir.path / "yedekler";
  fs::path dest = dest_dir / "yedek.zip";

  pid_t start(const std::string& command, const std::string& args) {
    const std::vector<std::string> argv_text{kCli, "--data-dir", data_dir.string(), "invoke", command, args};
    std::vector<char*> argv;
    for (const std::string& a : argv_text) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    posix_spawn(&pid, kCli.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // Kills `pid` once `moment` holds for its open files; false when it ended first.
  template <class Moment>
  bool kill_when(pid_t pid, Moment moment) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (moment(open_files(pid))) {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFSIGNALED(status);
      }
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
  }

  std::string sqlite(const std::string& query) { return shell("sqlite3 " + shell_quoted(live) + " \"" + query + "\""); }
  // velmora-cli's answer line, and its peak memory in KiB.
  std::pair<std::string, long> run(const std::string& command, const std::string& args) {
    const fs::path peak = dir.path / "peak";
    const std::string out = shell("/usr/bin/time -f %M -o " + shell_quoted(peak) + " " + kCli + " --data-dir " +
                                  shell_quoted(data_dir) + " invoke " + command + " '" + args + "'");
    return {out, std::stol("0" + read_file(peak))};
  }
};

bool any_of(const std::vector<std::string>& files, const std::function<bool(const std::string&)>& test) {
  return std::any_of(files.begin(), files.end(), test);
}

TEST_F(KillTest, AKilledBackupOrRestoreLeavesNothingHalfMade) {
  const std::string backup_args = R"({"destPath":")" + dest.string() + R"("})";
  const std::string restore_args = R"({"srcPath":")" + dest.string() + R"("})";
  {
    fs::create_directories(data_dir);
    auto conn = db::open_database(live);
    ASSERT_TRUE(conn);
  }
  ASSERT_EQ(run("export_backup_cmd", backup_args).first.substr(0, 8), "resolve ");
  const std::string earlier = read_file(dest);
  ASSERT_EQ(sqlite("CREATE TABLE ballast (id INTEGER PRIMARY KEY, blob BLOB);"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
                   " INSERT INTO ballast (blob) SELECT zeroblob(1048576) FROM n;"
                   "SELECT count(*) FROM ballast;"),
            "300\n");

  const auto unchanged = [&](const std::string& when) {
    EXPECT_EQ(listing(dest_dir), std::vector<std::string>{"yedek.zip"}) << when;
    EXPECT_EQ(read_file(dest), earlier) << when;
    EXPECT_EQ(sqlite("PRAGMA integrity_check"), "ok\n") << when;
  };
  // While the copy beside the database exists.
  const std::string copy = (data_dir / "backup_tmp.db").string();
  EXPECT_TRUE(kill_when(start("export_backup_cmd", backup_args),
                        [&](const auto& files) { return any_of(files, [&](const std::string& f) { return f == copy; }); }));
  unchanged("killed during the copy");
  // While the unnamed archive in the destination folder is being written (over 64 MiB in).
  const std::string unnamed = dest_dir.string() + "/#";
  const pid_t writing = start("export_backup_cmd", backup_args);
  EXPECT_TRUE(kill_when(writing, [&](const auto&) { return unnamed_size(writing, unnamed) > (64 << 20); }));
  unchanged("killed while writing the archive");

  // The next backup succeeds, removes the killed run's copy, in little memory.
  const auto [answer, peak_kib] = run("export_backup_cmd", backup_args);
  EXPECT_EQ(answer, R"(resolve {"path":")" + dest.string() + R"(","size_bytes":)" +
                        std::to_string(fs::file_size(dest)) + "}\n");
  EXPECT_LT(peak_kib, 64 * 1024);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_GT(fs::file_size(dest), 300u << 20);

  // The live data moves on; a restore killed while it puts the backup in place leaves
  // either the old rows or the backed-up ones.
  ASSERT_EQ(sqlite("DELETE FROM ballast WHERE id > 200; INSERT INTO settings VALUES ('sonra', 'x');"), "");
  const std::string old_state = "200|1\n", backed_up = "300|0\n";
  const std::string state_query = "SELECT (SELECT count(*) FROM ballast), (SELECT count(*) FROM settings WHERE key = 'sonra')";
  // The safety copy's name appears just before the backup's pages go in; the kill comes
  // a little later, while they do.
  std::optional<std::chrono::steady_clock::time_point> published;
  EXPECT_TRUE(kill_when(start("restore_backup_cmd", restore_args), [&](const auto&) {
    if (!published && any_of(listing(data_dir), [](const std::string& f) { return f.find(".pre-restore-") != std::string::npos; }))
      published = std::chrono::steady_clock::now();
    return published && std::chrono::steady_clock::now() - *published > std::chrono::milliseconds(150);
  }));
  EXPECT_EQ(sqlite("PRAGMA integrity_check"), "ok\n");
  const std::string after_kill = sqlite(state_query);
  EXPECT_TRUE(after_kill == old_state || after_kill == backed_up) << after_kill;

  const auto [restored, restore_peak] = run("restore_backup_cmd", restore_args);
  EXPECT_EQ(restored, "resolve {\"needs_restart\":true,\"message\":\"Yedek geri yüklendi. Değişikliklerin "
                      "uygulanması için uygulamayı yeniden başlatın.\"}\n");
  EXPECT_EQ(run("restore_backup_cmd", R"({"srcPath":"/yok/yedek.zip"})").first,
            "reject \"Yedek dosyası bulunamadı\"\n");
  EXPECT_LT(restore_peak, 64 * 1024);
  EXPECT_EQ(sqlite(state_query), backed_up);
  EXPECT_FALSE(fs::exists(data_dir / "restore_tmp"));
}

}  // namespace
}  // namespace velmora::backup::testing
