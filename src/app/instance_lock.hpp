// One running program per data folder: `velmora.lock` in the data folder, held with flock
// for the life of the process (the kernel lets it go however the process ends). Two
// programs on one data folder would poll the same mailbox and answer every customer twice.
#pragma once

#include <filesystem>
#include <string_view>

namespace velmora::app {

inline constexpr std::string_view kLockFileName = "velmora.lock";

class InstanceLock {
 public:
  enum class Outcome {
    held,         // this process is the one
    busy,         // another process holds it
    unavailable,  // no lock file could be made (no data folder); start-up goes on and fails there
  };

  // Opens (creating, 0600) and locks the lock file of `data_dir` without waiting.
  explicit InstanceLock(const std::filesystem::path& data_dir);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  [[nodiscard]] Outcome outcome() const { return outcome_; }

 private:
  int fd_ = -1;
  Outcome outcome_ = Outcome::unavailable;
};

}  // namespace velmora::app
