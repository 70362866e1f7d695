#include "platform/volumes.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/fake_volumes.hpp"

namespace velmora::platform {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string fixture(const char* name) {
  std::ifstream in(fs::path(VELMORA_TEST_DIR) / "platform/fixtures" / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Volumes, KeepsDisksMediaAndSharesFromMountinfo) {
  auto volumes = parse_mountinfo(fixture("mountinfo"));
  std::vector<std::string> points;
  for (const Volume& v : volumes) points.push_back(v.mount_point.string());
  // Left out: the kernel's file systems, tmpfs, the EFI partition, the snap image, the
  // portal, the bind mount of /dev/sdb1, the second mount of /dev/sde1 and /home (a
  // subvolume of the root's btrfs), and the broken line.
  EXPECT_EQ(points, (std::vector<std::string>{
                        "/", "/mnt/Ar—iv", "/run/media/ayse/Düğün Diski", "/media/ayse/WD Elements",
                        "/mnt/nas", "/mnt/smb", "/home/ayse/uzak", "/mnt/ikinci"}));

  EXPECT_EQ(volumes[0], (Volume{"/", "/dev/nvme0n1p2", "btrfs", "259:2", false, false}));
  EXPECT_TRUE(volumes[1].read_only);
  EXPECT_EQ(volumes[3].fs_type, "fuseblk");
  EXPECT_TRUE(volumes[4].network);
  EXPECT_EQ(volumes[4].source, "nas.local:/foto");
  EXPECT_TRUE(volumes[5].network);
  EXPECT_TRUE(volumes[6].network);
  EXPECT_FALSE(volumes[7].network);
}

TEST(Volumes, ListsTheRootWhateverItIs) {
  auto volumes = parse_mountinfo(
      "100 90 0:40 / / rw,relatime - overlay overlay rw,lowerdir=/a\n"
      "101 100 0:41 / /proc rw - proc proc rw\n"
      "102 100 254:0 /var/lib/docker/containers/x/hosts /etc/hosts rw - ext4 /dev/vda rw\n");
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0].mount_point, "/");
  EXPECT_EQ(volumes[0].fs_type, "overlay");
}

TEST(Volumes, SystemVolumesIncludeTheRootWithItsSize) {
  SystemVolumes system;
  auto volumes = system.list();
  ASSERT_FALSE(volumes.empty());
  EXPECT_EQ(volumes.front().mount_point, "/");
  auto space = system.space("/");
  ASSERT_TRUE(space.has_value());
  EXPECT_GT(space->total_bytes, 0u);
  EXPECT_LE(space->available_bytes, space->total_bytes);
  EXPECT_FALSE(system.space("/yok/böyle/bir/yer").has_value());
}

TEST(Volumes, FakeAnswersWhatTheTestSet) {
  test::FakeVolumes fake;
  fake.volumes = {Volume{"/mnt/a", "/dev/sda1", "ext4", "8:1", false, false}};
  fake.spaces["/mnt/a"] = {100, 40};
  EXPECT_EQ(fake.list().size(), 1u);
  EXPECT_EQ(fake.space("/mnt/a"), (VolumeSpace{100, 40}));
  EXPECT_FALSE(fake.space("/mnt/b").has_value());
}

}  // namespace
}  // namespace velmora::platform
