#include "scanner/discovery.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <set>

#include "scanner/folder_names.hpp"
#include "scanner/paths.hpp"
#include "scanner/roots.hpp"
#include "scanner_fixture.hpp"
#include "wedding/repository.hpp"

namespace velmora::scanner {
namespace {

namespace fs = std::filesystem;

class DiscoveryTest : public test::ScannerFixture {
 protected:
  records::ScanResult pass() {
    auto result = import_watched_roots(state);
    EXPECT_TRUE(result) << result.error().message;
    return result.value_or(records::ScanResult{});
  }

  // The wedding that owns the folder at `path` (exact text).
  wedding::Wedding owner_of(const std::string& path) {
    auto guard = state.db->lock();
    auto id = guard->query_row(
        "SELECT wedding_id FROM wedding_folders WHERE path = ?1",
        [](const db::Statement& r) { return r.column_text(0); }, path);
    EXPECT_TRUE(id) << path << ": " << id.error().message;
    auto w = wedding::fetch_wedding(guard.conn(), id.value_or(""));
    EXPECT_TRUE(w) << w.error().message;
    return w.value_or(wedding::Wedding{});
  }

  static void expect_counts(const records::ScanResult& r, std::uint64_t discovered, std::uint64_t updated,
                            std::uint64_t skipped, std::uint64_t scanned) {
    EXPECT_EQ(r.discovered, discovered);
    EXPECT_EQ(r.updated, updated);
    EXPECT_EQ(r.skipped, skipped);
    EXPECT_EQ(r.folders_scanned, scanned);
    EXPECT_EQ(r.discovered_ids.size(), discovered);
  }
};

// The archive of a studio: year folders, the five ways of writing a date, contact files
// (one broken), a month word, media only, a name that is not UTF-8, a hidden folder, and
// a year-named link back to the root.
TEST_F(DiscoveryTest, ImportsAnArchiveOnceAndOnlyOnce) {
  const std::string root = mkdir("Arşiv");
  write("Arşiv/notlar.txt");
  const std::string elif = mkdir("Arşiv/2023/2023_05_20_Elif_Kerem");
  write("Arşiv/2023/2023_05_20_Elif_Kerem/a.jpg");
  const std::string ayse = mkdir("Arşiv/2023/12 Mayıs 2023 Ayşe Mehmet Grand Otel");
  const std::string zeynep = mkdir("Arşiv/2024/2024-06-15 Zeynep & Can");
  write("Arşiv/2024/2024-06-15 Zeynep & Can/contact.json",
        R"({"email": "zeynep@example.com", "phone": "0532 111 22 33", "time": "18:00", "hall": "A"})");
  const std::string numeric = mkdir("Arşiv/2024/15.07.2024");
  mkdir("Arşiv/2024/Kerem Koçer");
  const std::string martin = mkdir("Arşiv/2024/Martin Koçer");
  const std::string media = mkdir("Arşiv/2024/Proje Medya");
  write("Arşiv/2024/Proje Medya/kapak.JPG");
  mkdir("Arşiv/2024/bozuk \xff ad");
  mkdir("Arşiv/2024/.git");
  fs::create_directory_symlink(root, root + "/2024/2099");
  const std::string contact = mkdir("Arşiv/İletişim Klasörü");
  write("Arşiv/İletişim Klasörü/contact.json", "{bozuk");
  write("Arşiv/İletişim Klasörü/iletisim.json",
        R"({"date": "2024-09-01", "bride": "Selin", "groom": "Baran", "email": "selin@example.com",)"
        R"( "project": "Kır Düğünü"})");
  add_root(root);

  const records::ScanResult first = pass();
  // Folders looked at: 3 at the root, 2 in 2023, 8 in 2024 (the link 2099 among them).
  expect_counts(first, 7, 0, 3, 13);
  const auto ids = texts("SELECT id FROM weddings");
  EXPECT_EQ(std::set<std::string>(first.discovered_ids.begin(), first.discovered_ids.end()),
            std::set<std::string>(ids.begin(), ids.end()));
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM wedding_folders WHERE origin = 'import' AND label = 'Otomatik keşif'"), 7);

  const wedding::Wedding w1 = owner_of(elif);
  EXPECT_EQ(w1.date, "2023-05-20");
  EXPECT_EQ(w1.venue, "Elif");
  EXPECT_EQ(w1.bride_name, "Kerem");
  EXPECT_EQ(w1.email_primary, "beklemede@musteri-yok.local");
  EXPECT_EQ(w1.phone_primary, "+900000000000");
  EXPECT_EQ(w1.status, "pending");

  const wedding::Wedding w2 = owner_of(ayse);
  EXPECT_EQ(w2.date, "2023-05-12");
  EXPECT_EQ(w2.venue, "Grand Otel");
  EXPECT_EQ(w2.bride_name, "Ayşe");
  EXPECT_EQ(w2.groom_name, "Mehmet");

  const wedding::Wedding w3 = owner_of(zeynep);
  EXPECT_EQ(w3.date, "2024-06-15");
  EXPECT_EQ(w3.venue, "Düğün");
  EXPECT_EQ(w3.bride_name, "Zeynep");
  EXPECT_EQ(w3.groom_name, "Can");
  EXPECT_EQ(w3.email_primary, "zeynep@example.com");
  EXPECT_EQ(w3.phone_primary, "+905321112233");
  EXPECT_EQ(w3.time, "18:00");
  EXPECT_EQ(w3.hall, std::nullopt);

  EXPECT_EQ(owner_of(numeric).date, "2024-07-15");
  EXPECT_EQ(owner_of(martin).venue, "Martin Koçer");
  EXPECT_EQ(owner_of(martin).date, folder_fs_date(martin));
  EXPECT_EQ(owner_of(media).venue, "Proje Medya");

  const wedding::Wedding w7 = owner_of(contact);
  EXPECT_EQ(w7.date, "2024-09-01");
  EXPECT_EQ(w7.venue, "Kır Düğünü");
  EXPECT_EQ(w7.bride_name, "Selin");
  EXPECT_EQ(w7.groom_name, "Baran");
  EXPECT_EQ(w7.email_primary, "selin@example.com");

  // A second pass finds every folder registered: it updates (and indexes) them and
  // creates nothing.
  const records::ScanResult second = pass();
  expect_counts(second, 0, 7, 3, 13);
  EXPECT_EQ(count("SELECT COUNT(*) FROM weddings"), 7);
  EXPECT_EQ(count("SELECT COUNT(*) FROM wedding_folders"), 7);
  EXPECT_EQ(owner_of(elif).status, "ready");
  EXPECT_EQ(owner_of(numeric).status, "indexed");
}

TEST_F(DiscoveryTest, NoRootsOrAMissingRootGiveAnEmptyPass) {
  expect_counts(pass(), 0, 0, 0, 0);
  add_root(archive + "/yok");
  expect_counts(pass(), 0, 0, 0, 0);
}

TEST_F(DiscoveryTest, ARenamedFolderStaysTheSameWedding) {
  const std::string root = mkdir("Kök");
  const std::string before = mkdir("Kök/15.07.2024");
  add_root(root);
  pass();
  const std::string id = owner_of(before).id;

  const std::string after = root + "/2024-07-15 Ada & Deniz";
  fs::rename(before, after);
  const records::ScanResult r = pass();
  expect_counts(r, 0, 1, 0, 1);
  const wedding::Wedding w = owner_of(after);
  EXPECT_EQ(w.id, id);
  EXPECT_EQ(w.bride_name, "Ada");
  EXPECT_EQ(w.groom_name, "Deniz");
  EXPECT_EQ(count("SELECT COUNT(*) FROM wedding_folders"), 1);
  EXPECT_EQ(texts("SELECT label FROM wedding_folders"), std::vector<std::string>{"2024-07-15 Ada & Deniz"});
}

// One vanished folder of the same date elsewhere is taken over only while its parent is
// there; a folder whose disk (and so its parent) is gone keeps its wedding.
TEST_F(DiscoveryTest, AFolderOnADetachedDiskIsNotTakenOver) {
  const std::string main_root = mkdir("Ana");
  const std::string disk = mkdir("Disk2");
  const std::string theirs = mkdir("Disk2/2024/2024_08_11_Usb Çift");
  add_root(main_root);
  add_root(disk);
  pass();
  const wedding::Wedding before = owner_of(theirs);

  fs::rename(disk, archive + "/Disk2-çıkarıldı");  // the disk is unplugged
  const std::string ours = mkdir("Ana/2024_08_11_Başka Çift");
  const records::ScanResult r = pass();
  expect_counts(r, 1, 0, 0, 1);
  EXPECT_NE(owner_of(ours).id, before.id);
  EXPECT_EQ(owner_of(theirs), before);

  // The same with the parent still there: the vanished folder is taken to be moved.
  const std::string moved_from = mkdir("Ana/2024/2024_09_01_Taşınan");
  pass();
  const std::string id = owner_of(moved_from).id;
  fs::remove(moved_from);
  const std::string moved_to = mkdir("Ana/2024_09_01 Yeni Yer");
  pass();
  EXPECT_EQ(owner_of(moved_to).id, id);
}

TEST_F(DiscoveryTest, AnUnmountedFileSystemDoesNotHijack) {
  const std::string usb = mkdir("usb");
  if (::mount("velmora-test", usb.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "mounting a tmpfs needs privileges";
  struct Unmount {
    std::string at;
    bool mounted = true;
    void now() {
      if (mounted) ::umount2(at.c_str(), MNT_DETACH);
      mounted = false;
    }
    ~Unmount() { now(); }
  } unmount{usb};

  const std::string main_root = mkdir("Ana");
  const std::string theirs = mkdir("usb/2024/2024_08_10_Usb Çift");
  add_root(main_root);
  add_root(usb);
  pass();
  const wedding::Wedding before = owner_of(theirs);
  unmount.now();

  const std::string ours = mkdir("Ana/2024_08_10 Başka Çift");
  expect_counts(pass(), 1, 0, 0, 1);
  EXPECT_NE(owner_of(ours).id, before.id);
  EXPECT_EQ(owner_of(theirs), before);
}

TEST_F(DiscoveryTest, PurgeKeepsHandAttachedFoldersAndFollowsLinkedRoots) {
  const std::string real = mkdir("gerçek");
  const std::string link = archive + "/bağlantı";
  fs::create_directory_symlink(real, link);
  mkdir("gerçek/2024_05_01_Elif");
  add_root(link);  // the root is reached through a link
  pass();
  const std::string imported = link + "/2024_05_01_Elif";
  const std::string id = owner_of(imported).id;
  const std::string manual_folder = mkdir("elle/Stüdyo Çekimi");
  const std::string manual = create_wedding("2024-05-02", "Stüdyo", manual_folder);

  // Renamed on disk: its stored path no longer exists, yet it lies under the root.
  fs::rename(real + "/2024_05_01_Elif", real + "/2024_05_01_Elif Yeni");
  {
    auto guard = state.db->lock();
    auto purged = purge_detached_folders(guard.conn());
    ASSERT_TRUE(purged) << purged.error().message;
    EXPECT_EQ(*purged, (PurgeCounts{0, 0}));
  }
  pass();
  EXPECT_EQ(owner_of(link + "/2024_05_01_Elif Yeni").id, id);

  // The root moves elsewhere: the imported folder is detached, the hand-attached stays.
  {
    auto guard = state.db->lock();
    ASSERT_TRUE(guard->execute("UPDATE watched_roots SET path = ?1", mkdir("başka")));
    auto purged = purge_detached_folders(guard.conn());
    ASSERT_TRUE(purged) << purged.error().message;
    EXPECT_EQ(*purged, (PurgeCounts{1, 1}));
  }
  EXPECT_EQ(texts("SELECT id FROM weddings"), std::vector<std::string>{manual});
  EXPECT_EQ(texts("SELECT path FROM wedding_folders"), std::vector<std::string>{manual_folder});
}

TEST_F(DiscoveryTest, ProjectFolderRules) {
  const std::string subs = mkdir("alt/Proje/derin");
  write("alt/Proje/derin/foto.jpg");
  EXPECT_FALSE(is_project_folder(archive + "/alt/Proje", "Proje", true));
  EXPECT_TRUE(is_project_folder(archive + "/alt/Proje", "Proje", false));
  mkdir("alt/Çok/a/b/c");
  write("alt/Çok/a/b/c/foto.jpg");
  EXPECT_FALSE(has_media_files_deep(archive + "/alt/Çok"));
  write("alt/Çok/a/b/foto.jpg");
  EXPECT_TRUE(has_media_files_deep(archive + "/alt/Çok"));
  EXPECT_FALSE(is_project_folder(archive + "/alt/.git", ".git", false));
  EXPECT_TRUE(is_project_folder(archive + "/alt/yok", "15.06.2024", true));
  EXPECT_TRUE(is_project_folder(archive + "/alt/yok", "Martin Koçer", true));
  EXPECT_FALSE(is_project_folder(archive + "/alt/yok", "Kerem Koçer", true));
}

// Outside the wedding workspace a root without candidate folders is one project; its
// date comes from the folder and stays as stored at later passes.
TEST_F(DiscoveryTest, OtherWorkspacesImportARootAsOneProject) {
  {
    auto guard = state.db->lock();
    ASSERT_TRUE(guard->execute("INSERT INTO settings (key, value) VALUES ('workspace_preset', 'photo')"));
  }
  const std::string root = mkdir("Tek Proje");
  mkdir("Tek Proje/2024/Proje A");
  write("Tek Proje/2024/Proje A/foto.jpg");
  add_root(root);
  expect_counts(pass(), 1, 0, 0, 1);
  const wedding::Wedding w = owner_of(root);
  EXPECT_EQ(w.venue, "Tek Proje");
  EXPECT_EQ(w.date, folder_fs_date(root));

  {
    auto guard = state.db->lock();
    ASSERT_TRUE(guard->execute("UPDATE weddings SET date = '2020-01-01'"));
  }
  pass();
  EXPECT_EQ(owner_of(root).date, "2020-01-01");  // a refresh does not rewrite a fallback date
}

}  // namespace
}  // namespace velmora::scanner
