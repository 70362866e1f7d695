// Change notification for folder trees (the watched roots and wedding folders): inotify,
// recursive, with folders that appear later watched as they appear. When the kernel drops
// events (its queue overflowed) or refuses more watches (the per-user limit), the watcher
// says so with one `Rescan` event: the caller must then look at everything again.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace velmora::platform {

enum class WatchEventKind {
  Created,   // a file or folder appeared (created, or moved in)
  Modified,  // a file was written and closed
  Removed,   // a file or folder went away (deleted, or moved out)
  Rescan,    // events were lost; `path` is empty
};

struct WatchEvent {
  WatchEventKind kind;
  std::filesystem::path path;
  bool is_dir = false;

  bool operator==(const WatchEvent&) const = default;
};

class FileWatcher {
 public:
  virtual ~FileWatcher() = default;
  // Watches `root` and every folder below it. Adding a root twice, or a folder inside
  // one, is harmless. Fails when `root` is not a readable folder.
  virtual Status add(const std::filesystem::path& root) = 0;
  // Stops watching `root` and the folders below it that no other root covers.
  virtual void remove(const std::filesystem::path& root) = 0;
  // Waits at most `timeout` for changes and returns those that came, oldest first (empty
  // after a quiet `timeout`). A folder that appears is reported with each folder below
  // it; the files already inside it are not reported one by one.
  [[nodiscard]] virtual std::vector<WatchEvent> wait(std::chrono::milliseconds timeout) = 0;
};

class InotifyWatcher final : public FileWatcher {
 public:
  [[nodiscard]] static Result<std::unique_ptr<InotifyWatcher>> create();
  ~InotifyWatcher() override;

  Status add(const std::filesystem::path& root) override;
  void remove(const std::filesystem::path& root) override;
  [[nodiscard]] std::vector<WatchEvent> wait(std::chrono::milliseconds timeout) override;

  // How many folders are watched now.
  [[nodiscard]] size_t watch_count() const;

 private:
  explicit InotifyWatcher(int fd) : fd_(fd) {}
  // Watches `folder` and what lies below it; folders newly watched are appended to
  // `appeared` when given. Returns false when the watch limit was hit.
  bool watch_tree(const std::filesystem::path& folder, std::vector<WatchEvent>* appeared);
  bool watch_one(const std::filesystem::path& folder);
  // Drops the watches of `folder` and below; with `keep_covered`, not those inside a root.
  void forget_tree(const std::filesystem::path& folder, bool keep_covered);
  void rename_tree(const std::filesystem::path& from, const std::filesystem::path& to);
  void read_events(std::vector<WatchEvent>& out);
  void report_rescan(std::vector<WatchEvent>& out);

  int fd_;
  mutable std::mutex mutex_;
  std::map<int, std::filesystem::path> paths_;    // watch descriptor -> folder
  std::map<std::filesystem::path, int> watches_;  // folder -> watch descriptor
  std::set<std::filesystem::path> roots_;
  std::vector<WatchEvent> queued_;  // reported by add(), handed out by the next wait()
  bool limit_reported_ = false;
};

}  // namespace velmora::platform
