#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <set>

#include <fmt/format.h>

#include "platform/child_record.hpp"

extern char** environ;

namespace velmora::platform {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The inherited environment with the command's own variables set on top.
std::vector<std::string> child_environment(const Command& command) {
  std::set<std::string> overridden;
  for (const auto& [name, value] : command.env) overridden.insert(name);
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    if (!overridden.contains(std::string(text.substr(0, text.find('='))))) env.emplace_back(text);
  }
  for (const auto& [name, value] : command.env) env.push_back(name + "=" + value);
  return env;
}

std::string spawn_error(const Command& command, int error) {
  return fmt::format("{} başlatılamadı: {}", command.program, std::strerror(error));
}

// Everything the child needs, made before the fork: between fork and exec the child may
// only call async-signal-safe functions, so it allocates nothing.
struct SpawnJob {
  std::string path;
  std::vector<char*> argv;
  std::vector<char*> envp;
  const char* working_dir = nullptr;
  int out_write = -1;
  int err_write = -1;
  // Answers.
  pid_t pid = -1;
  int error = 0;
  bool done = false;
};

[[noreturn]] void child_fail(int report, int error) {
  (void)!::write(report, &error, sizeof error);
  ::_exit(127);
}

// In the child, before exec: its own process group; SIGKILL when the spawning thread (and
// so the program) ends, checked once more in case the program ended before prctl; stdin
// from /dev/null, stdout and stderr to the pipes, no other descriptor; signals as a new
// program expects them.
[[noreturn]] void exec_child(const SpawnJob& job, pid_t parent, int report) {
  ::setpgid(0, 0);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM}) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(sig, &action, nullptr);
  }
  sigset_t empty;
  sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  const int null_fd = ::open("/dev/null", O_RDONLY);
  if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(job.out_write, 1) < 0 ||
      ::dup2(job.err_write, 2) < 0)
    child_fail(report, errno);
  // Every other descriptor closes at exec; the report pipe too, which tells the parent
  // that exec has happened.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
    for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  if (job.working_dir && ::chdir(job.working_dir) != 0) child_fail(report, errno);
  ::execve(job.path.c_str(), job.argv.data(), job.envp.data());
  child_fail(report, errno);
}

// Forks `job`'s child and waits until it has exec'd (or failed to). Runs on the spawner
// thread only.
void fork_child(SpawnJob& job) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    job.error = errno;
    return;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    exec_child(job, parent, report[1]);
  }
  ::close(report[1]);
  if (pid < 0) {
    job.error = errno;
    ::close(report[0]);
    return;
  }
  int error = 0;
  ssize_t n;
  while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof error)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    job.error = error;
    return;
  }
  job.pid = pid;
}

// The thread every child is forked from. A child's parent-death signal comes when the
// thread that forked it ends, so this thread lives as long as the program.
class Spawner {
 public:
  static Spawner& instance() {
    static Spawner* spawner = new Spawner;  // never destroyed: its thread outlives main
    return *spawner;
  }

  void run(SpawnJob& job) {
    std::unique_lock lock(mutex_);
    queue_.push_back(&job);
    wake_.notify_all();
    done_.wait(lock, [&] { return job.done; });
  }

 private:
  Spawner() {
    std::thread([this] {
      // The thread takes no signal meant for the program (its handlers run elsewhere).
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, nullptr);
      std::unique_lock lock(mutex_);
      for (;;) {
        wake_.wait(lock, [&] { return !queue_.empty(); });
        SpawnJob* job = queue_.front();
        queue_.pop_front();
        lock.unlock();
        fork_child(*job);
        lock.lock();
        job->done = true;
        done_.notify_all();
      }
    }).detach();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<SpawnJob*> queue_;
};

}  // namespace

Result<Process> Process::start(const Command& command) {
  std::string path = command.program;
  if (path.find('/') == std::string::npos) {
    auto found = find_in_path(path);
    if (!found) return fail(spawn_error(command, ENOENT));
    path = found->string();
  }
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return fail(spawn_error(command, errno));
  UniqueFd out_read(out[0]), out_write(out[1]);
  if (pipe2(err, O_CLOEXEC) != 0) return fail(spawn_error(command, errno));
  UniqueFd err_read(err[0]), err_write(err[1]);

  std::vector<std::string> argv_text = {command.program};
  argv_text.insert(argv_text.end(), command.args.begin(), command.args.end());
  std::vector<std::string> env_text = child_environment(command);
  const std::string working_dir = command.working_dir ? command.working_dir->string() : std::string();

  SpawnJob job{.path = std::move(path), .out_write = out_write.get(), .err_write = err_write.get()};
  for (auto& arg : argv_text) job.argv.push_back(arg.data());
  job.argv.push_back(nullptr);
  for (auto& entry : env_text) job.envp.push_back(entry.data());
  job.envp.push_back(nullptr);
  if (command.working_dir) job.working_dir = working_dir.c_str();
  Spawner::instance().run(job);
  if (job.pid < 0) return fail(spawn_error(command, job.error));

  Process process;
  process.pid_ = job.pid;
  process.stdout_ = std::move(out_read);
  process.stderr_ = std::move(err_read);
  return process;
}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(other.reaped_),
      exit_code_(other.exit_code_),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0 && !reaped_) stop();
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = other.reaped_;
    exit_code_ = other.exit_code_;
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

Process::~Process() {
  if (pid_ > 0 && !reaped_) stop();
}

std::optional<int> Process::peek_exit() {
  if (exit_code_ || pid_ <= 0) return exit_code_;
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return std::nullopt;
  if (info.si_pid != pid_) return std::nullopt;
  exit_code_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
  return exit_code_;
}

void Process::reap() {
  if (reaped_ || pid_ <= 0) return;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

std::optional<int> Process::exit_code() { return peek_exit(); }

std::optional<int> Process::wait_for(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pause = 1ms;
  while (true) {
    if (auto code = peek_exit()) return code;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(pause, deadline - now));
    pause = std::min(pause * 2, 20ms);
  }
}

std::optional<int> Process::stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0 || reaped_) return exit_code_;
  // Until it is reaped the leader holds its pid, so -pid_ still names our group.
  ::kill(-pid_, SIGTERM);
  (void)wait_for(grace);
  ::kill(-pid_, SIGKILL);
  if (!wait_for(1000ms)) return std::nullopt;
  reap();
  return exit_code_;
}

// ---- LineReader --------------------------------------------------------------------

LineReader::LineReader(UniqueFd fd, LineHandler on_line) {
  auto state = state_;
  thread_ = std::jthread([fd = std::move(fd), on_line = std::move(on_line),
                          state](std::stop_token stop) mutable {
    constexpr size_t kMaxLine = 64 * 1024;
    std::string pending;
    auto deliver = [&](std::string line) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (on_line) on_line(std::move(line));
    };
    std::array<char, 16 * 1024> buffer;
    while (!stop.stop_requested()) {
      pollfd p{fd.get(), POLLIN, 0};
      int ready = ::poll(&p, 1, 200);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) break;
      if (ready == 0) continue;
      ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;
      pending.append(buffer.data(), static_cast<size_t>(n));
      size_t start = 0;
      for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
        deliver(pending.substr(start, nl - start));
      pending.erase(0, start);
      while (pending.size() > kMaxLine) {
        deliver(pending.substr(0, kMaxLine));
        pending.erase(0, kMaxLine);
      }
    }
    if (!pending.empty()) deliver(std::move(pending));
    std::lock_guard lock(state->mutex);
    state->finished = true;
    state->done.notify_all();
  });
}

bool LineReader::wait_finished(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  return state_->done.wait_for(lock, timeout, [&] { return state_->finished; });
}

std::optional<fs::path> find_in_path(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  const char* path_env = std::getenv("PATH");
  std::string_view dirs = path_env ? path_env : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    fs::path candidate = fs::path(dir.empty() ? "." : std::string(dir)) / std::string(name);
    std::error_code error;
    if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

// ---- SystemProcessLauncher -----------------------------------------------------------

namespace {

class SystemProcess final : public LaunchedProcess {
 public:
  SystemProcess(Process process, LineHandler on_stdout, LineHandler on_stderr,
                std::shared_ptr<ChildRecord> record, const std::string& program)
      : process_(std::move(process)),
        stdout_reader_(process_.take_stdout(), std::move(on_stdout)),
        stderr_reader_(process_.take_stderr(), std::move(on_stderr)),
        record_(std::move(record)) {
    if (record_) record_->add(process_.pid(), program);
  }
  ~SystemProcess() override { stop(kDefaultStopGrace); }

  [[nodiscard]] pid_t pid() const override { return process_.pid(); }

  [[nodiscard]] std::optional<int> exit_code() override {
    std::lock_guard lock(mutex_);
    return process_.exit_code();
  }

  std::optional<int> stop(std::chrono::milliseconds grace) override {
    std::lock_guard lock(mutex_);
    auto code = process_.stop(grace);
    // Once the group is gone the pipes end; a program that slipped out of the group may
    // keep them open, so the readers get only a short while.
    for (LineReader* reader : {&stdout_reader_, &stderr_reader_}) {
      if (!reader->wait_finished(500ms)) reader->stop();
    }
    if (code && record_) record_->remove(process_.pid());
    return code;
  }

 private:
  std::mutex mutex_;
  Process process_;
  LineReader stdout_reader_;
  LineReader stderr_reader_;
  std::shared_ptr<ChildRecord> record_;
};

}  // namespace

Result<std::unique_ptr<LaunchedProcess>> SystemProcessLauncher::launch(Launch launch) {
  auto process = Process::start(launch.command);
  if (!process) return std::unexpected(process.error());
  return std::make_unique<SystemProcess>(std::move(*process), std::move(launch.on_stdout),
                                         std::move(launch.on_stderr), record_,
                                         launch.command.program);
}

}  // namespace velmora::platform
