#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <set>

#include <fmt/format.h>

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

// posix_spawn's attribute and file-action objects, released on every path.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

Result<Process> Process::start(const Command& command) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return fail(spawn_error(command, errno));
  UniqueFd out_read(out[0]), out_write(out[1]);
  if (pipe2(err, O_CLOEXEC) != 0) return fail(spawn_error(command, errno));
  UniqueFd err_read(err[0]), err_write(err[1]);

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err_write.get(), 2);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (command.working_dir)
    posix_spawn_file_actions_addchdir_np(&setup.actions, command.working_dir->c_str());

  // Its own process group, no blocked signals, and default handling of the signals we
  // may ignore ourselves (SIGPIPE above all).
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
    sigaddset(&defaults, sig);
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setsigmask(&setup.attr, &empty);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);

  std::vector<std::string> argv_text = {command.program};
  argv_text.insert(argv_text.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = child_environment(command);
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  bool search = command.program.find('/') == std::string::npos;
  int rc = search ? posix_spawnp(&pid, command.program.c_str(), &setup.actions, &setup.attr,
                                 argv.data(), envp.data())
                  : posix_spawn(&pid, command.program.c_str(), &setup.actions, &setup.attr,
                                argv.data(), envp.data());
  if (rc != 0) return fail(spawn_error(command, rc));

  Process process;
  process.pid_ = pid;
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
  SystemProcess(Process process, LineHandler on_stdout, LineHandler on_stderr)
      : process_(std::move(process)),
        stdout_reader_(process_.take_stdout(), std::move(on_stdout)),
        stderr_reader_(process_.take_stderr(), std::move(on_stderr)) {}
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
    return code;
  }

 private:
  std::mutex mutex_;
  Process process_;
  LineReader stdout_reader_;
  LineReader stderr_reader_;
};

}  // namespace

Result<std::unique_ptr<LaunchedProcess>> SystemProcessLauncher::launch(Launch launch) {
  auto process = Process::start(launch.command);
  if (!process) return std::unexpected(process.error());
  return std::make_unique<SystemProcess>(std::move(*process), std::move(launch.on_stdout),
                                         std::move(launch.on_stderr));
}

// ---- Fakes ---------------------------------------------------------------------------

std::optional<int> FakeProcess::exit_code() {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

std::optional<int> FakeProcess::stop(std::chrono::milliseconds) {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  if (!exit_code_) exit_code_ = 128 + SIGTERM;
  return exit_code_;
}

void FakeProcess::write_stdout(std::string line) {
  if (launch_.on_stdout) launch_.on_stdout(std::move(line));
}

void FakeProcess::write_stderr(std::string line) {
  if (launch_.on_stderr) launch_.on_stderr(std::move(line));
}

void FakeProcess::exit(int code) {
  std::lock_guard lock(mutex_);
  if (!exit_code_) exit_code_ = code;
}

bool FakeProcess::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

namespace {

// What the caller owns: stopping it stops the shared fake the test looks at.
class FakeHandle final : public LaunchedProcess {
 public:
  explicit FakeHandle(std::shared_ptr<FakeProcess> fake) : fake_(std::move(fake)) {}
  [[nodiscard]] pid_t pid() const override { return fake_->pid(); }
  [[nodiscard]] std::optional<int> exit_code() override { return fake_->exit_code(); }
  std::optional<int> stop(std::chrono::milliseconds grace) override { return fake_->stop(grace); }

 private:
  std::shared_ptr<FakeProcess> fake_;
};

}  // namespace

Result<std::unique_ptr<LaunchedProcess>> FakeProcessLauncher::launch(Launch launch) {
  std::lock_guard lock(mutex_);
  if (failure_) return fail(*std::exchange(failure_, std::nullopt));
  auto fake = std::make_shared<FakeProcess>(static_cast<pid_t>(100000 + launched_.size()),
                                            std::move(launch));
  launched_.push_back(fake);
  return std::make_unique<FakeHandle>(std::move(fake));
}

std::vector<std::shared_ptr<FakeProcess>> FakeProcessLauncher::launched() const {
  std::lock_guard lock(mutex_);
  return launched_;
}

void FakeProcessLauncher::fail_next(std::string message) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(message);
}

}  // namespace velmora::platform
