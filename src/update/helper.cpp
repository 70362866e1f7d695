#include "update/helper.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <thread>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "core/os_error.hpp"
#include "update/trust.hpp"

extern char** environ;

namespace velmora::update {

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// posix_spawn's file actions: standard streams from /dev/null (or `stdout_fd`), every
// other descriptor closed.
class QuietStreams {
 public:
  explicit QuietStreams(int stdout_fd = -1) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions_, stdout_fd, 1);
    else posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
  }
  ~QuietStreams() { posix_spawn_file_actions_destroy(&actions_); }
  QuietStreams(const QuietStreams&) = delete;
  QuietStreams& operator=(const QuietStreams&) = delete;
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Starts `path` with `args` in a session of its own, detached.
int spawn_detached(const char* path, const std::vector<std::string>& args, pid_t* pid) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  const QuietStreams streams;
  const int rc = posix_spawn(pid, path, streams.get(), &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  return rc;
}

// The helper's log: one line per failure, in update.log of the data folder.
class UpdateLog {
 public:
  explicit UpdateLog(fs::path path) : path_(std::move(path)) {}
  int failed(std::string_view what) const {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      const std::string line = fmt::format("{:%Y-%m-%dT%H:%M:%S}Z güncelleme: {}\n",
                                           fmt::gmtime(std::time(nullptr)), what);
      (void)!::write(fd, line.data(), line.size());
      ::close(fd);
    }
    return 1;
  }

 private:
  fs::path path_;
};

// Waits until `pid` has ended, at most `limit`; true when it is gone.
bool wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  int rc;
  do rc = ::poll(&p, 1, static_cast<int>(limit.count()));
  while (rc < 0 && errno == EINTR);
  ::close(fd);
  return rc > 0;
}

// Copies `from` into the new file `to` (never through a link), 0755, synced.
Status write_new_executable(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return fail(fmt::format("paket okunamadı: {}", os_error_message(errno)));
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    return fail(fmt::format("{} yazılamadı: {}", to.string(), os_error_message(error)));
  }
  std::vector<char> buffer(1 << 20);
  int error = 0;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        error = errno != 0 ? errno : EIO;
        break;
      }
      done += w;
    }
    if (error != 0) break;
  }
  if (error == 0 && ::fchmod(out, 0755) != 0) error = errno;
  if (error == 0 && ::fsync(out) != 0) error = errno;
  ::close(in);
  ::close(out);
  if (error != 0) {
    ::unlink(to.c_str());
    return fail(fmt::format("{} yazılamadı: {}", to.string(), os_error_message(error)));
  }
  return {};
}

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

Result<fs::path> running_executable() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) return fail(os_error_message(error.value()));
  return path;
}

Result<std::string> program_version_output(const fs::path& program, std::chrono::milliseconds limit) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(os_error_message(errno));
  const std::string path = program.string();
  std::vector<char*> argv{const_cast<char*>(path.c_str()), const_cast<char*>("--version"), nullptr};
  pid_t pid = 0;
  int rc;
  {
    const QuietStreams streams(pipe_fds[1]);
    rc = posix_spawn(&pid, path.c_str(), streams.get(), nullptr, argv.data(), environ);
  }
  ::close(pipe_fds[1]);
  if (rc != 0) {
    ::close(pipe_fds[0]);
    return fail(os_error_message(rc));
  }
  std::string output;
  const auto deadline = SteadyClock::now() + limit;
  bool timed_out = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{pipe_fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timed_out = ready == 0;
      break;
    }
    char buffer[4096];
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    if (output.size() < 4096) output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) return fail("süre doldu");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail("sıfırdan farklı çıkış durumu");
  return output;
}

Status start_update_helper(const fs::path& executable, const UpdateHandOver& hand_over) {
  const std::vector<std::string> args{executable.string(), std::string(kApplyUpdateFlag),
                                      std::to_string(hand_over.old_pid), hand_over.folder.string(),
                                      hand_over.version, hand_over.signature};
  pid_t pid = 0;
  if (const int rc = spawn_detached("/proc/self/exe", args, &pid); rc != 0)
    return fail(fmt::format("Güncelleme başlatılamadı: {}", os_error_message(rc)));
  return {};
}

namespace {

int apply_update(pid_t old_pid, const fs::path& folder, const std::string& version,
                 const std::string& signature, const UpdateLog& log) {
  if (!wait_for_exit(old_pid, std::chrono::seconds(60)))
    return log.failed(fmt::format("eski program (pid {}) 60 saniyede kapanmadı", old_pid));
  const fs::path package = folder / kUpdatePackageName;
  const auto sha = sha256_file_hex(package);
  if (!sha || !update_signature_valid(program_update_trust().public_key, version, *sha, signature))
    return log.failed("paketin imzası doğrulanamadı");
  auto executable = running_executable();
  if (!executable) return log.failed(fmt::format("program yolu bulunamadı: {}", executable.error().message));
  const fs::path target = *executable;
  const fs::path fresh = target.string() + ".new";
  const fs::path old = target.string() + ".old";
  if (auto written = write_new_executable(package, fresh); !written)
    return log.failed(written.error().message);
  if (::unlink(old.c_str()) != 0 && errno != ENOENT) {
    ::unlink(fresh.c_str());
    return log.failed(fmt::format("{} kaldırılamadı: {}", old.string(), os_error_message(errno)));
  }
  if (::link(target.c_str(), old.c_str()) != 0) {
    ::unlink(fresh.c_str());
    return log.failed(fmt::format("{} saklanamadı: {}", old.string(), os_error_message(errno)));
  }
  if (::rename(fresh.c_str(), target.c_str()) != 0) {
    ::unlink(fresh.c_str());
    return log.failed(fmt::format("{} değiştirilemedi: {}", target.string(), os_error_message(errno)));
  }
  sync_folder(target.parent_path());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  pid_t pid = 0;
  if (const int started = spawn_detached(target.c_str(), {target.string()}, &pid); started != 0)
    return log.failed(fmt::format("yeni sürüm başlatılamadı: {}", os_error_message(started)));
  return 0;
}

}  // namespace

int run_update_helper(std::span<const std::string_view> args) {
  if (args.size() != 4) return 2;
  pid_t old_pid = 0;
  const std::string_view pid_text = args[0];
  if (std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), old_pid).ec != std::errc() ||
      old_pid <= 0)
    return 2;
  const fs::path folder(args[1]);
  if (folder.filename().string().rfind("update-", 0) != 0) return 2;
  const int status = apply_update(old_pid, folder, std::string(args[2]), std::string(args[3]),
                                  UpdateLog(folder.parent_path() / "update.log"));
  std::error_code ignored;
  fs::remove_all(folder, ignored);  // the package is of no use once the helper is done
  return status;
}

}  // namespace velmora::update
