#include "support/fake_file_watcher.hpp"

#include <utility>

namespace velmora::test {

namespace fs = std::filesystem;

Status FakeFileWatcher::add(const fs::path& root) {
  std::lock_guard lock(mutex_);
  roots_.insert(root);
  return {};
}

void FakeFileWatcher::remove(const fs::path& root) {
  std::lock_guard lock(mutex_);
  roots_.erase(root);
}

std::vector<platform::WatchEvent> FakeFileWatcher::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, timeout, [&] { return !events_.empty(); });
  std::vector<platform::WatchEvent> out(events_.begin(), events_.end());
  events_.clear();
  return out;
}

void FakeFileWatcher::push(platform::WatchEvent event) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
  arrived_.notify_all();
}

std::set<fs::path> FakeFileWatcher::roots() const {
  std::lock_guard lock(mutex_);
  return roots_;
}

}  // namespace velmora::test
