// Background builds of large packages ("lazy_zip"): one thread per package, started after
// the delivery is already 'sent', so the customer's link works while the archive is made.
// The page asks build_state() how far it is. A build ends early when the program exits
// (APP_RUNNING) or the download server stops; its ".part" file is then removed, and the
// next visit of the download page starts it again.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "delivery/packaging.hpp"

namespace velmora::delivery {

struct BuildState {
  bool running = false;
  double progress = 0;               // 0 to 1
  std::optional<std::string> error;  // the reason a finished build failed
};

class PackageBuilds : public std::enable_shared_from_this<PackageBuilds> {
 public:
  // Builds share the registry, so it lives while any of them runs.
  [[nodiscard]] static std::shared_ptr<PackageBuilds> create() {
    return std::shared_ptr<PackageBuilds>(new PackageBuilds);
  }

  // Starts building `files` into `target` for delivery `id` unless a build of it runs.
  // When it ends: success stores the package's size; failure marks the delivery 'failed'
  // with the reason (under the database lock, taken briefly). False when one was running
  // already or no thread could be had.
  bool start(const AppState& state, const std::string& id, std::vector<PackageFile> files,
             std::filesystem::path target);

  [[nodiscard]] std::optional<BuildState> build_state(const std::string& id) const;

  // Asked by every build now and then; true ends them all.
  void stop() { stopping_.store(true); }

 private:
  PackageBuilds() = default;
  struct Entry {
    std::atomic<bool> running{true};
    std::atomic<double> progress{0};
    std::mutex mutex;
    std::optional<std::string> error;
  };
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Entry>> builds_;
  std::atomic<bool> stopping_{false};
};

}  // namespace velmora::delivery
