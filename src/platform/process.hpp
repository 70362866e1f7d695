// Child programs (the tunnel programs, test peers): started without a shell, stdin from
// /dev/null, stdout and stderr piped, in a process group of their own so that stopping one
// also stops whatever it started. Secrets reach a child through its environment, never its
// command line. Every child is forked from one thread that lives as long as the program and
// gets SIGKILL as its parent-death signal: however the program ends (kill -9, a lost X
// server), its children end with it.
//
// `Process` is the bare child; `ProcessLauncher` is the seam the rest of the program uses
// (start a program, get its output lines, stop it), with `SystemProcessLauncher` for real
// programs (the tests bring a fake of their own).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "core/unique_fd.hpp"

namespace velmora::platform {

using velmora::UniqueFd;

struct Command {
  std::string program;  // a path, or a bare name looked up on PATH
  std::vector<std::string> args;  // the arguments after the program name
  // Variables set for the child on top of (or in place of) the inherited ones.
  std::vector<std::pair<std::string, std::string>> env;
  std::optional<std::filesystem::path> working_dir;
};

// How long a stopped group gets between SIGTERM and SIGKILL.
inline constexpr std::chrono::milliseconds kDefaultStopGrace{2000};

class Process {
 public:
  [[nodiscard]] static Result<Process> start(const Command& command);

  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // Stops the group (see stop) when that has not happened yet.
  ~Process();

  [[nodiscard]] pid_t pid() const { return pid_; }
  // The read ends of the child's stdout and stderr; each can be taken once.
  [[nodiscard]] UniqueFd take_stdout() { return std::move(stdout_); }
  [[nodiscard]] UniqueFd take_stderr() { return std::move(stderr_); }

  // The exit code once the program has ended (128 + N after signal N), without waiting.
  [[nodiscard]] std::optional<int> exit_code();
  // Waits at most `timeout` for the program to end.
  [[nodiscard]] std::optional<int> wait_for(std::chrono::milliseconds timeout);
  // SIGTERM to the whole group, at most `grace` for the program to end, then SIGKILL to
  // the group, and the program reaped. Returns its exit code; nullopt only when the
  // kernel would not let it die (a process stuck in a dead mount), which is then left.
  std::optional<int> stop(std::chrono::milliseconds grace = kDefaultStopGrace);

 private:
  Process() = default;
  // Reaps the program once it has ended, which frees its pid: before that, the pid (and
  // with it the group id) cannot be taken by anybody else, so signalling the group is safe.
  std::optional<int> peek_exit();
  void reap();

  pid_t pid_ = -1;
  bool reaped_ = false;
  std::optional<int> exit_code_;
  UniqueFd stdout_;
  UniqueFd stderr_;
};

using LineHandler = std::function<void(std::string line)>;

// Reads `fd` until its end on a thread of its own and hands over each line without its
// "\n" (and a "\r" before it); a last line without "\n" is handed over too, and a line
// longer than 64 KiB in pieces. Bytes are passed on as they came. Stopping (or destroying)
// the reader ends it within a fifth of a second even when the writer keeps the pipe open.
class LineReader {
 public:
  LineReader(UniqueFd fd, LineHandler on_line);
  LineReader(LineReader&&) = default;
  LineReader& operator=(LineReader&&) = default;
  ~LineReader() = default;  // stops and joins

  // Waits at most `timeout` for the end of the input; true when it came.
  bool wait_finished(std::chrono::milliseconds timeout);
  void stop() { thread_.request_stop(); }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::jthread thread_;
};

// The first executable file named `name` in the folders of $PATH.
[[nodiscard]] std::optional<std::filesystem::path> find_in_path(std::string_view name);

// ---- The seam for the rest of the program ---------------------------------------------

struct Launch {
  Command command;
  LineHandler on_stdout;  // called on a reader thread, once per line
  LineHandler on_stderr;
};

class LaunchedProcess {
 public:
  virtual ~LaunchedProcess() = default;
  [[nodiscard]] virtual pid_t pid() const = 0;
  // nullopt while the program runs.
  [[nodiscard]] virtual std::optional<int> exit_code() = 0;
  // Stops the group as Process::stop does, then waits for the output readers.
  virtual std::optional<int> stop(std::chrono::milliseconds grace = kDefaultStopGrace) = 0;
};

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  [[nodiscard]] virtual Result<std::unique_ptr<LaunchedProcess>> launch(Launch launch) = 0;
};

class ChildRecord;

class SystemProcessLauncher final : public ProcessLauncher {
 public:
  // With a record, every program started is written into it until it has been stopped.
  explicit SystemProcessLauncher(std::shared_ptr<ChildRecord> record = nullptr)
      : record_(std::move(record)) {}
  [[nodiscard]] Result<std::unique_ptr<LaunchedProcess>> launch(Launch launch) override;

 private:
  std::shared_ptr<ChildRecord> record_;
};

}  // namespace velmora::platform
