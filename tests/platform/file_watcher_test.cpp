/*
 * Runs the inotify watcher on real temporary folders and checks the kinds and paths of the events
 * as files and folders are made, moved and removed. The fixture adds the root only after its
 * subfolders exist. Each test then changes the disk and drains wait() through collect() until the
 * event named by until() has come. Drained events do not come back, so checks on several events of
 * one change must share the same collected list. The last test covers the fake watcher alone.
 */
#include "platform/file_watcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/temp_dir.hpp"
#include "support/fake_file_watcher.hpp"

namespace velmora::platform {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;
using testing::write_file;
using Kind = WatchEventKind;

// Collects events until `done` holds for them or five seconds pass.
template <class Done>
std::vector<WatchEvent> collect(FileWatcher& watcher, Done done) {
  // When time runs out the events so far are returned without an error, so callers check the
  // result again. A batch is added whole and may hold events beyond the awaited one.
  std::vector<WatchEvent> all;
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done(all) && std::chrono::steady_clock::now() < deadline) {
    auto batch = watcher.wait(100ms);
    all.insert(all.end(), batch.begin(), batch.end());
  }
  return all;
}

bool has(const std::vector<WatchEvent>& events, Kind kind, const fs::path& path) {
  return std::any_of(events.begin(), events.end(),
                     [&](const WatchEvent& e) { return e.kind == kind && e.path == path; });
}

auto until(Kind kind, fs::path path) {
  // Captured by value, since the predicate is used after this function has returned.
  return [kind, path](const std::vector<WatchEvent>& events) { return has(events, kind, path); };
}

class FileWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = InotifyWatcher::create();
    ASSERT_TRUE(created.has_value());
    watcher = std::move(*created);
    // Made before add(), so the watcher has to find these two levels by itself.
    fs::create_directories(root / "Düğünler/2024-06-01 Ayşe & Ali");
    ASSERT_TRUE(watcher->add(root.path()).has_value());
  }
  TempDir root;
  std::unique_ptr<InotifyWatcher> watcher;
};

TEST_F(FileWatcherTest, ReportsFilesInFoldersThatExistedAtStart) {
  fs::path folder = root / "Düğünler/2024-06-01 Ayşe & Ali";
  write_file(folder / "IMG_0001.JPG", "jpeg");
  // The kernel queues the creation before the write, so a list that reaches Modified must already
  // hold Created.
  auto events = collect(*watcher, until(Kind::Modified, folder / "IMG_0001.JPG"));
  EXPECT_TRUE(has(events, Kind::Created, folder / "IMG_0001.JPG"));
  EXPECT_TRUE(has(events, Kind::Modified, folder / "IMG_0001.JPG"));

  fs::remove(folder / "IMG_0001.JPG");
  EXPECT_TRUE(has(collect(*watcher, until(Kind::Removed, folder / "IMG_0001.JPG")), Kind::Removed,
                  folder / "IMG_0001.JPG"));
}

TEST_F(FileWatcherTest, WatchesFoldersCreatedAfterStart) {
  // A whole tree appears at once: the inner folders exist before their watches can.
  fs::path fresh = root / "Düğünler/2024-07-15 Zeynep & Can";
  fs::create_directories(fresh / "Seçilenler/Baskı");
  // The wait is for the deepest folder, so the checks below also demand that its parents are
  // reported no later than it.
  auto events = collect(*watcher, until(Kind::Created, fresh / "Seçilenler/Baskı"));
  EXPECT_TRUE(has(events, Kind::Created, fresh));
  EXPECT_TRUE(has(events, Kind::Created, fresh / "Seçilenler"));
  EXPECT_TRUE(has(events, Kind::Created, fresh / "Seçilenler/Baskı"));

  // Files written later inside the new folders are seen.
  write_file(fresh / "Seçilenler/Baskı/kapak.jpg", "x");
  EXPECT_TRUE(has(collect(*watcher, until(Kind::Modified, fresh / "Seçilenler/Baskı/kapak.jpg")),
                  Kind::Modified, fresh / "Seçilenler/Baskı/kapak.jpg"));
}

TEST_F(FileWatcherTest, FollowsFoldersMovedWithinAndOutOfTheTree) {
  fs::path old_place = root / "Düğünler/2024-06-01 Ayşe & Ali";
  fs::path new_place = root / "Arşiv";
  fs::rename(old_place, new_place);
  // Waiting for the new place is enough: a rename queues the departure before the arrival.
  auto events = collect(*watcher, until(Kind::Created, new_place));
  EXPECT_TRUE(has(events, Kind::Removed, old_place));
  EXPECT_TRUE(has(events, Kind::Created, new_place));

  // The moved folder's watch now reports its new path.
  write_file(new_place / "video.mp4", "x");
  EXPECT_TRUE(has(collect(*watcher, until(Kind::Modified, new_place / "video.mp4")), Kind::Modified,
                  new_place / "video.mp4"));

  // A folder moved out of the tree is no longer watched.
  TempDir outside;
  size_t before = watcher->watch_count();
  // Both temporary folders must be on one file system, as rename does not work across two. The
  // moved folder has no subfolders, so exactly one watch goes.
  fs::rename(new_place, outside / "taşındı");
  EXPECT_TRUE(has(collect(*watcher, until(Kind::Removed, new_place)), Kind::Removed, new_place));
  EXPECT_EQ(watcher->watch_count(), before - 1);
  write_file(outside / "taşındı/sonra.jpg", "x");
  // An inotify watch follows the folder itself, not its path. Had it been kept, this write would
  // still be reported, under a place that is gone.
  EXPECT_TRUE(watcher->wait(300ms).empty());

  // And a folder moved in from outside is watched with what is inside it.
  fs::create_directories(outside / "gelen/iç");
  fs::rename(outside / "gelen", root / "gelen");
  // The kernel reports one move for the outer folder and nothing for "iç", so this event can only
  // come from the watcher looking inside.
  events = collect(*watcher, until(Kind::Created, root / "gelen/iç"));
  EXPECT_TRUE(has(events, Kind::Created, root / "gelen"));
  write_file(root / "gelen/iç/a.jpg", "x");
  EXPECT_TRUE(
      has(collect(*watcher, until(Kind::Modified, root / "gelen/iç/a.jpg")), Kind::Modified,
          root / "gelen/iç/a.jpg"));
}

TEST_F(FileWatcherTest, AnOverflowAsksForAFullRescan) {
  // More events than the kernel queues, none read in between (each file makes two).
  int limit = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  // The limit stays 0 when it cannot be read; the upper bound keeps the number of files written
  // here within reason.
  if (limit <= 0 || limit > 100000) GTEST_SKIP() << "inotify queue limit " << limit;
  fs::create_directories(root / "kalabalık");
  (void)collect(*watcher, until(Kind::Created, root / "kalabalık"));
  // The folder's own event was awaited first, so its watch is there before the flood. With a limit
  // of 16384 this writes 8292 files, which make 16584 events.
  for (int i = 0; i < limit / 2 + 100; ++i) write_file(root / "kalabalık" / std::to_string(i), "");
  auto events = collect(*watcher, [](const std::vector<WatchEvent>& all) {
    // A rescan carries an empty path, as lost events cannot be tied to a folder.
    return has(all, Kind::Rescan, {});
  });
  EXPECT_TRUE(has(events, Kind::Rescan, {}));
}

TEST_F(FileWatcherTest, RemovingARootStopsItsWatches) {
  // At least the root, "Düğünler" and the folder inside it; removing the root must drop the nested
  // ones too.
  EXPECT_GE(watcher->watch_count(), 3u);
  watcher->remove(root.path());
  EXPECT_EQ(watcher->watch_count(), 0u);
  write_file(root / "Düğünler/x.jpg", "x");
  EXPECT_TRUE(watcher->wait(300ms).empty());
  EXPECT_FALSE(watcher->add(root / "yok").has_value());
}

TEST(FakeFileWatcher, HandsOverPushedEvents) {
  test::FakeFileWatcher fake;
  ASSERT_TRUE(fake.add("/mnt/arşiv").has_value());
  EXPECT_EQ(fake.roots().count("/mnt/arşiv"), 1u);
  EXPECT_TRUE(fake.wait(10ms).empty());
  fake.push({Kind::Rescan, {}, false});
  // Compares whole events, whereas has() looks only at kind and path.
  EXPECT_EQ(fake.wait(10ms), (std::vector<WatchEvent>{{Kind::Rescan, {}, false}}));
}

}  // namespace
}  // namespace velmora::platform
