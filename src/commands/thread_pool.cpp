#include "commands/thread_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace velmora::commands {

namespace {

struct Item {
  std::function<void()> run;
  std::function<void()> cancel;
};

}  // namespace

// Shared with the threads, so that a thread left running after shutdown outlives the pool
// object safely.
struct ThreadPool::State {
  std::size_t max_threads;
  std::chrono::milliseconds idle_timeout;
  mutable std::mutex mutex;
  std::condition_variable work_ready;
  std::condition_variable all_idle;
  std::deque<Item> queue;
  std::size_t threads = 0;
  std::size_t idle = 0;
  bool stopping = false;
};

namespace {

void worker_loop(std::shared_ptr<ThreadPool::State> s);

// The pool whose thread this is, so that a shutdown from inside the pool does not wait
// for its own thread.
thread_local const ThreadPool::State* current_pool = nullptr;

}  // namespace

ThreadPool::ThreadPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout)
    : state_(std::make_shared<State>()) {
  state_->max_threads = max_threads == 0 ? 1 : max_threads;
  state_->idle_timeout = idle_timeout;
}

ThreadPool::~ThreadPool() { shutdown(); }

void ThreadPool::submit(std::function<void()> run, std::function<void()> cancel) {
  std::unique_lock lock(state_->mutex);
  if (state_->stopping) {
    lock.unlock();
    if (cancel) cancel();
    return;
  }
  state_->queue.push_back({std::move(run), std::move(cancel)});
  if (state_->idle >= state_->queue.size() || state_->threads >= state_->max_threads) {
    state_->work_ready.notify_one();
    return;
  }
  ++state_->threads;
  lock.unlock();
  std::thread(worker_loop, state_).detach();
}

void ThreadPool::shutdown(std::chrono::milliseconds grace) {
  std::deque<Item> dropped;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    state_->stopping = true;
    dropped.swap(state_->queue);
  }
  state_->work_ready.notify_all();
  for (auto& item : dropped)
    if (item.cancel) item.cancel();
  const std::size_t own = current_pool == state_.get() ? 1 : 0;
  std::unique_lock lock(state_->mutex);
  state_->all_idle.wait_for(lock, grace, [&] { return state_->threads <= own; });
}

std::size_t ThreadPool::max_threads() const { return state_->max_threads; }

std::size_t ThreadPool::thread_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

namespace {

void worker_loop(std::shared_ptr<ThreadPool::State> s) {
  current_pool = s.get();
  std::unique_lock lock(s->mutex);
  for (;;) {
    if (s->queue.empty()) {
      if (s->stopping) break;
      ++s->idle;
      const bool woke = s->work_ready.wait_for(
          lock, s->idle_timeout, [&] { return s->stopping || !s->queue.empty(); });
      --s->idle;
      if (!woke) break;  // idle too long: retire
      continue;
    }
    Item item = std::move(s->queue.front());
    s->queue.pop_front();
    lock.unlock();
    item.run();
    item = {};  // release what the work captured before taking the lock again
    lock.lock();
  }
  --s->threads;
  s->all_idle.notify_all();
}

}  // namespace

}  // namespace velmora::commands
