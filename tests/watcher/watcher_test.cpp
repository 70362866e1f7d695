/*
 * Follows a change on disk from the watcher's input to the database. Folders to watch arrive
 * through a channel, changed paths are matched to the weddings owning the folders around them, and
 * the watcher thread then updates the file index or imports new project folders. The small parts
 * are tested alone first, then the whole thread on real inotify, then on a fake that reports lost
 * events. In the thread tests the receiver moves into the thread while the test keeps the sender,
 * and the shared running flag must be cleared before the join.
 */
#include <gtest/gtest.h>

#include <thread>

#include "scanner/file_index.hpp"
#include "scanner/scanner_fixture.hpp"
#include "support/fake_file_watcher.hpp"
#include "watcher/change_mapping.hpp"
#include "watcher/channel.hpp"
#include "watcher/folder_watcher.hpp"

namespace velmora::watcher {
namespace {

using namespace std::chrono_literals;

// One receive call hands over everything queued, in sending order, and an empty result means that
// the wait ran out.
TEST(WatchChannel, QueuesInOrderAndFailsOnceTheWatcherIsGone) {
  auto channel = make_watch_channel();
  EXPECT_TRUE(channel.sender->send("/a"));
  EXPECT_TRUE(channel.sender->send("/b"));
  EXPECT_EQ(channel.receiver.receive(0ms), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_TRUE(channel.receiver.receive(10ms).empty());

  std::thread late([sender = channel.sender] {
    std::this_thread::sleep_for(20ms);
    sender->send("/c");
  });
  EXPECT_EQ(channel.receiver.receive(5s), std::vector<std::string>{"/c"});
  late.join();

  // The inner block moves the receiver into a local that dies at its closing brace. From then on
  // send returns false, which is how a sender learns that nobody listens.
  auto sender = channel.sender;
  { WatchReceiver gone = std::move(channel.receiver); }
  EXPECT_FALSE(sender->send("/d"));
}

// Either test is enough: a plain byte prefix or a match by path components. The first lets
// /Shoots/AB count for /Shoots/A, the second evens out doubled slashes and dots. Case matters, and
// a relative folder does not match an absolute path.
TEST(ChangeMapping, FolderHoldsChange) {
  const struct {
    const char* folder;
    const char* changed;
    bool holds;
  } cases[] = {
      {"/Shoots/A", "/Shoots/A/x.jpg", true},
      {"/Shoots/A", "/Shoots/A", true},
      {"/Shoots/A", "/Shoots/A/deep/er/x.jpg", true},
      {"/Shoots/A", "/Shoots", false},             // a parent of the folder
      {"/Shoots/A", "/Shoots/AB/x.jpg", true},     // the byte prefix holds
      {"/Shoots//A/./", "/Shoots/A/x.jpg", true},  // the components hold
      {"/Shoots/a", "/Shoots/A/x.jpg", false},
      {"", "/anything", true},
      {"Shoots/A", "/Shoots/A/x.jpg", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(folder_holds_change(c.folder, c.changed), c.holds) << c.folder << " " << c.changed;
}

TEST(ChangeMapping, MarksEveryOwnerOnce) {
  // Each pair is a wedding id and one of its folders. Nested and shared folders mark several
  // weddings, "outer" with two changed folders is marked once, and the ids come back sorted, not
  // in this order.
  const std::vector<FolderOwner> owners{
      {"outer", "/S/A"}, {"inner", "/S/A/B"}, {"shared-1", "/S/C"}, {"shared-2", "/S/C"}, {"outer", "/S/D"},
  };
  EXPECT_EQ(weddings_for_changed_paths(owners, {"/S/A/B/x.jpg"}), (std::vector<std::string>{"inner", "outer"}));
  EXPECT_EQ(weddings_for_changed_paths(owners, {"/S/C/x.jpg"}), (std::vector<std::string>{"shared-1", "shared-2"}));
  EXPECT_EQ(weddings_for_changed_paths(owners, {"/S/A/1", "/S/D/2"}), std::vector<std::string>{"outer"});
  EXPECT_TRUE(weddings_for_changed_paths(owners, {"/S"}).empty());
  EXPECT_TRUE(weddings_for_changed_paths({}, {"/S/A"}).empty());

  // Collecting also empties the set, so an id is handed out once per change.
  std::set<std::string> pending{"b", "a"};
  EXPECT_EQ(collect_pending_wedding_ids(pending), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(pending.empty());
}

// The watcher on inotify with its real quiet spell of five seconds.
class FolderWatcherTest : public test::ScannerFixture {
 protected:
  // Call it once per test: it moves the receiver out of channel_ and fills thread_. The thread
  // works on files_ and running_ by reference.
  void start() {
    auto files = platform::InotifyWatcher::create();
    ASSERT_TRUE(files) << files.error().message;
    files_ = std::move(*files);
    thread_ = std::thread([this, receiver = std::move(channel_.receiver)]() mutable {
      watcher_thread(state, std::move(receiver), *files_, WatcherTiming{}, running_);
    });
  }
  // The thread must end before the members it uses are destroyed, and destroying a std::thread
  // that is still joinable ends the program. The check covers a start that failed or was not
  // called.
  ~FolderWatcherTest() override {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }

  // Polls `done` until it holds or the deadline passes.
  template <class Done>
  bool within(std::chrono::seconds limit, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(100ms);
    }
    // A last look after the deadline, for a condition that came true during the final sleep.
    return done();
  }

  // Takes the lock for this one read, so the watcher can write between two polls. A failed read
  // counts as 0 and the polling goes on.
  std::size_t indexed(const std::string& id) {
    auto guard = state.db->lock();
    auto files = scanner::list_file_index(guard.conn(), id);
    return files ? files->size() : 0;
  }

  WatchChannel channel_ = make_watch_channel();
  std::unique_ptr<platform::InotifyWatcher> files_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

TEST_F(FolderWatcherTest, NewFilesAndProjectFoldersArePickedUp) {
  const std::string root = mkdir("Arşiv");
  add_root(root);
  const std::string folder = mkdir("Elle Eklenen");
  const std::string id = create_wedding("2024-01-01", "Salon", folder);
  start();
  // Wait for the root and the wedding's folder to be watched; a file written earlier might raise
  // no event.
  ASSERT_TRUE(within(5s, [&] { return files_->watch_count() >= 2; }));

  // The limit of 7 s is the quiet spell of five seconds plus two for indexing.
  const auto created = std::chrono::steady_clock::now();
  write("Elle Eklenen/yeni/foto.jpg", "1234");
  EXPECT_TRUE(within(7s, [&] { return indexed(id) == 1; }));
  EXPECT_LT(std::chrono::steady_clock::now() - created, 7s);

  // A folder that arrives on the channel is watched from then on.
  const std::string later = mkdir("Sonra");
  {
    auto guard = state.db->lock();
    ASSERT_TRUE(wedding::insert_wedding_folder(guard.conn(), id, later, "Sonra"));
  }
  channel_.sender->send(later);
  // Gives the watcher time to take the folder off the channel before the file is written.
  std::this_thread::sleep_for(500ms);
  write("Sonra/video.mp4", "12");
  EXPECT_TRUE(within(7s, [&] { return indexed(id) == 2; }));

  // A new project folder under the watched root becomes a wedding.
  mkdir("Arşiv/2024_06_15_Elif_Kerem");
  EXPECT_TRUE(within(7s, [&] { return count("SELECT COUNT(*) FROM weddings") == 2; }));
  // The folder name is split at the underscores: 2024_06_15 gives the date and the next part,
  // Elif, the venue.
  EXPECT_EQ(texts("SELECT venue FROM weddings WHERE date = '2024-06-15'"), std::vector<std::string>{"Elif"});
}

}  // namespace
}  // namespace velmora::watcher

namespace velmora::watcher {
namespace {

// Lost events (a full queue, the watch limit) make the watcher look at everything: the
// import of the roots and every wedding that has a folder.
class LostEventsTest : public test::ScannerFixture {};

// The file and the project folder exist before the watcher starts, and the fake reports no change
// for either, only a rescan without a path.
TEST_F(LostEventsTest, ARescanReportReindexesEverything) {
  const std::string root = mkdir("Kök");
  add_root(root);
  const std::string folder = mkdir("Elle");
  write("Elle/a.jpg");
  const std::string id = create_wedding("2024-01-01", "Salon", folder);
  mkdir("Kök/2024_06_15_Yeni");

  test::FakeFileWatcher files;
  std::atomic<bool> running{true};
  auto channel = make_watch_channel();
  std::thread watcher([&, receiver = std::move(channel.receiver)]() mutable {
    watcher_thread(state, std::move(receiver), files, {.quiet = 100ms, .pause = 0ms, .poll = 20ms},
                   running);
  });
  files.push({platform::WatchEventKind::Rescan, {}});

  // Waits for both effects, one indexed file and the second wedding, for 10 s at most. Running out
  // of time does not fail here; the checks after the join decide.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline &&
         (count("SELECT COUNT(*) FROM file_index") != 1 || count("SELECT COUNT(*) FROM weddings") != 2))
    std::this_thread::sleep_for(20ms);
  running = false;
  watcher.join();
  EXPECT_EQ(count("SELECT COUNT(*) FROM file_index WHERE wedding_id = '" + id + "'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM weddings"), 2);
  // Exactly the root and the hand-made folder are watched. The imported project folder lies under
  // the root and gets no watch root of its own.
  EXPECT_EQ(files.roots(), (std::set<std::filesystem::path>{root, folder}));
}

}  // namespace
}  // namespace velmora::watcher
