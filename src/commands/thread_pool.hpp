// ThreadPool: worker threads made on demand up to a cap; work beyond the cap waits in a
// queue. Idle threads retire after a while. When the pool shuts down, work still queued
// is cancelled (its cancel callback runs instead), running work is given a short grace
// time and then left to finish on its own (a shutdown never hangs on a network call).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace velmora::commands {

class ThreadPool {
 public:
  explicit ThreadPool(std::size_t max_threads,
                      std::chrono::milliseconds idle_timeout = std::chrono::seconds(30));
  ~ThreadPool();  // shutdown(): cancels queued work, waits briefly for running work
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Runs `run` on a pool thread. When the pool shuts down before `run` started, `cancel`
  // runs instead (on the thread that shuts the pool down, or at once after shutdown).
  // Exceptions escaping `run` or `cancel` are the caller's business: wrap them.
  void submit(std::function<void()> run, std::function<void()> cancel = {});

  // Stops accepting work, cancels what is queued and waits up to `grace` for running work.
  void shutdown(std::chrono::milliseconds grace = std::chrono::seconds(2));

  [[nodiscard]] std::size_t max_threads() const;
  [[nodiscard]] std::size_t thread_count() const;  // threads alive now (busy or idle)

  struct State;  // shared with the threads

 private:
  std::shared_ptr<State> state_;
};

}  // namespace velmora::commands
