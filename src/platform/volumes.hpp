// The mounted file systems that stand in for drive letters: read from
// /proc/self/mountinfo, keeping the disks, partitions, removable media and network
// shares a studio keeps its folders on, and leaving out the kernel's own file systems,
// snap images and bind mounts. The size of a volume is asked with a bound, so that a dead
// network mount cannot stall the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

struct Volume {
  std::filesystem::path mount_point;
  std::string source;   // "/dev/sdb1", "server:/export", "//nas/foto"
  std::string fs_type;  // "ext4", "nfs4", "cifs", "fuseblk", ...
  std::string device;   // "major:minor"
  bool read_only = false;
  bool network = false;

  bool operator==(const Volume&) const = default;
};

struct VolumeSpace {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;  // what an ordinary user may still write

  bool operator==(const VolumeSpace&) const = default;
};

// The volumes described by the text of a mountinfo file, in mount order, each device
// once. The root file system is always listed.
[[nodiscard]] std::vector<Volume> parse_mountinfo(std::string_view mountinfo_text);

// statvfs of `path`, given up after `timeout`. nullopt when the call fails, takes longer,
// or an earlier call for the same path is still hanging.
[[nodiscard]] std::optional<VolumeSpace> space_of(const std::filesystem::path& path,
                                                  std::chrono::milliseconds timeout);

class Volumes {
 public:
  virtual ~Volumes() = default;
  [[nodiscard]] virtual std::vector<Volume> list() const = 0;
  [[nodiscard]] virtual std::optional<VolumeSpace> space(const std::filesystem::path& path) const = 0;
};

// The running system's volumes.
class SystemVolumes final : public Volumes {
 public:
  explicit SystemVolumes(std::filesystem::path mountinfo = "/proc/self/mountinfo",
                         std::chrono::milliseconds space_timeout = std::chrono::milliseconds(1500));
  [[nodiscard]] std::vector<Volume> list() const override;
  [[nodiscard]] std::optional<VolumeSpace> space(const std::filesystem::path& path) const override;

 private:
  std::filesystem::path mountinfo_;
  std::chrono::milliseconds space_timeout_;
};

}  // namespace velmora::platform
