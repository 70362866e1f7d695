// The command runtime: the worker pool on which every command runs (synchronous commands
// whole, asynchronous ones up to their hand-off) and the bounded blocking pool that runs
// the long work of the asynchronous commands. A job handed to the blocking pool gets a
// task number, unique in the process; a job that is dropped or ends with an exception is
// answered with the runtime's own text, "task N was cancelled" or
// "task N panicked with message \"...\"", behind the command's prefix.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/thread_pool.hpp"
#include "core/result.hpp"

namespace velmora::commands {

// A pool job's own outcome: the result's compact JSON text, or the work's failure text.
using JobResult = Result<std::string>;
using Job = std::function<JobResult()>;

// Why the pool delivered no outcome of a job's work.
struct HandOffFailure {
  enum class Kind { cancelled, panicked };
  Kind kind;
  std::uint64_t task;
  std::optional<std::string> message;  // the panic's message, when it carried one

  // "task 7 was cancelled", "task 7 panicked", "task 7 panicked with message \"boom\"".
  [[nodiscard]] std::string text() const;
};

// `message` in double quotes, with quotes, backslashes and control characters escaped.
[[nodiscard]] std::string quote_panic_message(std::string_view message);

class Runtime {
 public:
  static constexpr std::size_t default_workers = 32;
  static constexpr std::size_t default_blocking = 64;

  explicit Runtime(std::size_t workers = default_workers,
                   std::size_t blocking = default_blocking);
  ~Runtime();  // shuts the blocking pool down first: queued jobs answer "cancelled"

  ThreadPool& workers() { return workers_; }
  ThreadPool& blocking() { return blocking_; }

  // Hands `job` to the blocking pool and returns at once; `done` receives the outcome on
  // the pool thread (or, for a cancelled job, on the thread that shuts the pool down).
  // A hand-off failure arrives as a failure whose text is `prefix` followed by the
  // runtime's text; the job's own failures arrive unchanged.
  void hand_off(std::string_view prefix, Job job, std::function<void(JobResult)> done);

  void shutdown();

 private:
  ThreadPool workers_;
  ThreadPool blocking_;
};

// The next task number (1, 2, 3, ... for the life of the process).
[[nodiscard]] std::uint64_t next_task_number();

}  // namespace velmora::commands
