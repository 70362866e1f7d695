#include "scanner/roots.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdlib>

#include "scanner_fixture.hpp"
#include "support/fake_volumes.hpp"

namespace velmora::scanner {
namespace {

namespace fs = std::filesystem;

class RootsTest : public test::ScannerFixture {};

TEST_F(RootsTest, InsertKeepsTheExactTextAndAnswersAStoredRoot) {
  auto guard = state.db->lock();
  auto first = insert_watched_root(guard.conn(), archive);
  ASSERT_TRUE(first) << first.error().message;
  auto again = insert_watched_root(guard.conn(), archive);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  auto slashed = insert_watched_root(guard.conn(), archive + "/");
  ASSERT_TRUE(slashed);
  EXPECT_NE(slashed->id, first->id);
  auto roots = query_watched_roots(guard.conn());
  ASSERT_TRUE(roots);
  ASSERT_EQ(roots->size(), 2u);
  EXPECT_EQ(roots->front().path, archive + "/");  // newest first
}

TEST_F(RootsTest, RemovingARootTakesItsProjectsAlong) {
  const std::string root = mkdir("Kök");
  const std::string id = add_root(root);
  const std::string a = create_wedding("2024-01-01", "A", mkdir("Kök/A"));
  const std::string b = create_wedding("2024-01-02", "B", mkdir("Kök/2024/B"));
  const std::string c = create_wedding("2024-01-03", "C", mkdir("Kökler/C"));  // not inside
  {
    auto guard = state.db->lock();
    ASSERT_TRUE(guard->execute("UPDATE wedding_folders SET origin = 'import'"));
    EXPECT_EQ(delete_watched_root(guard.conn(), "yok").error().message, "İzlenen klasör bulunamadı");
    auto removed = delete_watched_root(guard.conn(), id);
    ASSERT_TRUE(removed) << removed.error().message;
    EXPECT_EQ(removed->removed_projects, 2u);
    EXPECT_EQ(removed->removed_folders, 2u);
  }
  EXPECT_EQ(texts("SELECT id FROM weddings"), std::vector<std::string>{c});
  EXPECT_EQ(count("SELECT COUNT(*) FROM watched_roots"), 0);
}

TEST_F(RootsTest, PurgeWithoutRootsRemovesNothing) {
  create_wedding("2024-01-01", "A", mkdir("A"));
  auto guard = state.db->lock();
  ASSERT_TRUE(guard->execute("UPDATE wedding_folders SET origin = 'import'"));
  auto purged = purge_detached_folders(guard.conn());
  ASSERT_TRUE(purged);
  EXPECT_EQ(*purged, PurgeCounts{});
}

TEST_F(RootsTest, DiskStatusListsEachPathOnceInItsGroup) {
  const std::string root = mkdir("Kök");
  const std::string root_id = add_root(root);
  const std::string a = create_wedding("2024-01-01", "A", mkdir("Kök/A"));
  create_wedding("2024-01-02", "Kök", root);            // the root itself: listed as root
  create_wedding("2024-01-03", "Dış", mkdir("Dış/B"));  // outside every root: not listed
  const std::string gone = archive + "/Kök/Gitti";
  const std::string g = create_wedding("2024-01-04", "Gitti", gone);

  test::FakeVolumes volumes;
  volumes.volumes = {platform::Volume{"/"}, platform::Volume{"/mnt/ölü"}};
  volumes.spaces["/"] = {1000, 400};
  auto disks = list_disk_status(*state.db, volumes);
  ASSERT_TRUE(disks) << disks.error().message;
  ASSERT_EQ(disks->size(), 5u);

  const auto& slash = (*disks)[0];
  EXPECT_EQ(slash, (records::DiskStatus{std::nullopt, "/", true, "Yerel Disk (/)", std::nullopt, "volume",
                                        1000, 400}));
  EXPECT_EQ((*disks)[1], (records::DiskStatus{std::nullopt, "/mnt/ölü", false, "Yerel Disk (/mnt/ölü)",
                                              std::nullopt, "volume", std::nullopt, std::nullopt}));
  EXPECT_EQ((*disks)[2], (records::DiskStatus{root_id, root, true, "İzlenen klasör", std::nullopt,
                                              "watched_root", std::nullopt, std::nullopt}));
  EXPECT_EQ((*disks)[3].path, root + "/A");
  EXPECT_EQ((*disks)[3].wedding_id, a);
  EXPECT_EQ((*disks)[3].disk_type, "wedding_folder");
  EXPECT_TRUE((*disks)[3].accessible);
  EXPECT_EQ((*disks)[4].path, gone);
  EXPECT_EQ((*disks)[4].wedding_id, g);
  EXPECT_FALSE((*disks)[4].accessible);
}

// The real volumes of the machine: the root file system and a disk image the test
// mounts, both with their sizes.
TEST_F(RootsTest, DiskStatusShowsMountedVolumesWithSizes) {
  const std::string image = archive + "/disk.img";
  const std::string mount_point = mkdir("takılı");
  const std::string make = "truncate -s 8M '" + image + "' && mkfs.ext4 -q -F '" + image +
                           "' >/dev/null 2>&1 && " + "mount -o loop '" + image + "' '" + mount_point +
                           "' 2>/dev/null";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "cannot mount a disk image here";
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mount_point};

  platform::SystemVolumes volumes;
  auto disks = list_disk_status(*state.db, volumes);
  ASSERT_TRUE(disks) << disks.error().message;
  auto find = [&](const std::string& path) -> const records::DiskStatus* {
    for (const auto& d : *disks)
      if (d.path == path) return &d;
    return nullptr;
  };
  for (const std::string& path : {std::string("/"), mount_point}) {
    const records::DiskStatus* d = find(path);
    ASSERT_NE(d, nullptr) << path;
    EXPECT_EQ(d->disk_type, "volume");
    EXPECT_EQ(d->label, "Yerel Disk (" + path + ")");
    EXPECT_TRUE(d->accessible);
    ASSERT_TRUE(d->total_bytes && d->available_bytes) << path;
    EXPECT_GT(*d->total_bytes, 0u);
    EXPECT_LE(*d->available_bytes, *d->total_bytes);
  }
  EXPECT_LT(*find(mount_point)->total_bytes, 9u * 1024 * 1024);
}

}  // namespace
}  // namespace velmora::scanner
