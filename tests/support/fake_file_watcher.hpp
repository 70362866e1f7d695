// A folder watcher for tests: the test pushes the events, in place of the platform's
// InotifyWatcher.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

#include "core/result.hpp"
#include "platform/file_watcher.hpp"

namespace velmora::test {

// A watcher whose events the test supplies.
class FakeFileWatcher final : public platform::FileWatcher {
 public:
  Status add(const std::filesystem::path& root) override;
  void remove(const std::filesystem::path& root) override;
  [[nodiscard]] std::vector<platform::WatchEvent> wait(std::chrono::milliseconds timeout) override;

  void push(platform::WatchEvent event);
  [[nodiscard]] std::set<std::filesystem::path> roots() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<platform::WatchEvent> events_;
  std::set<std::filesystem::path> roots_;
};

}  // namespace velmora::test
