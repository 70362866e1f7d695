// A fixed set of volumes for tests, in place of the platform's SystemVolumes.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "platform/volumes.hpp"

namespace velmora::test {

class FakeVolumes final : public platform::Volumes {
 public:
  std::vector<platform::Volume> volumes;
  std::map<std::filesystem::path, platform::VolumeSpace> spaces;

  [[nodiscard]] std::vector<platform::Volume> list() const override { return volumes; }
  [[nodiscard]] std::optional<platform::VolumeSpace> space(const std::filesystem::path& path) const override {
    auto found = spaces.find(path);
    if (found == spaces.end()) return std::nullopt;
    return found->second;
  }
};

}  // namespace velmora::test
