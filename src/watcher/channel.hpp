// The watcher channel: an unbounded queue of folder paths. Commands that attach a new
// folder send its path through the `WatchSender` kept in AppState; the folder watcher
// holds the one `WatchReceiver` and starts watching what arrives. A send never blocks
// and fails only once the receiver is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace velmora::watcher {

namespace detail {
struct ChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::string> queue;
  bool receiver_alive = true;
};
}  // namespace detail

class WatchSender {
 public:
  explicit WatchSender(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}

  // Queues the path; false when the watcher has ended.
  bool send(std::string path) const;

 private:
  std::shared_ptr<detail::ChannelState> state_;
};

class WatchReceiver {
 public:
  explicit WatchReceiver(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
  WatchReceiver(WatchReceiver&&) noexcept = default;
  WatchReceiver& operator=(WatchReceiver&&) noexcept = default;
  WatchReceiver(const WatchReceiver&) = delete;
  WatchReceiver& operator=(const WatchReceiver&) = delete;
  ~WatchReceiver();

  // Everything queued so far, in sending order; waits up to `timeout` when the queue is
  // empty and answers an empty list when nothing came.
  std::vector<std::string> receive(std::chrono::milliseconds timeout);

 private:
  std::shared_ptr<detail::ChannelState> state_;
};

struct WatchChannel {
  std::shared_ptr<WatchSender> sender;
  WatchReceiver receiver;
};

[[nodiscard]] WatchChannel make_watch_channel();

}  // namespace velmora::watcher
