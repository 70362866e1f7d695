#include "watcher/channel.hpp"

namespace velmora::watcher {

bool WatchSender::send(std::string path) const {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(path));
  }
  state_->ready.notify_one();
  return true;
}

WatchReceiver::~WatchReceiver() {
  if (!state_) return;  // moved from
  std::lock_guard lock(state_->mutex);
  state_->receiver_alive = false;
  state_->queue.clear();
}

std::vector<std::string> WatchReceiver::receive(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  state_->ready.wait_for(lock, timeout, [&] { return !state_->queue.empty(); });
  std::vector<std::string> paths(std::make_move_iterator(state_->queue.begin()),
                                 std::make_move_iterator(state_->queue.end()));
  state_->queue.clear();
  return paths;
}

WatchChannel make_watch_channel() {
  auto state = std::make_shared<detail::ChannelState>();
  return WatchChannel{std::make_shared<WatchSender>(state), WatchReceiver(state)};
}

}  // namespace velmora::watcher
