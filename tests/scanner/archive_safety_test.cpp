// What the import and its clean-up must never do to a studio's archive: delete projects
// reached through links, hand one couple's wedding to another, or lose files a shared
// folder holds. Each case runs through the real commands on a real database.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

#include "folder_commands.hpp"
#include "scanner/bulk_scan.hpp"
#include "scanner/indexer.hpp"

namespace velmora::scanner {
namespace {

namespace fs = std::filesystem;

// Runs the folder commands on real folders and a real database, then compares the wedding, file
// and delivery rows with what should have survived. A test lays out folders, lets a command import
// or scan them, changes the disk or the rows behind its back, and runs commands again. Weddings
// are found by the folder path stored for them, so an import or creation has to come before the
// lookup. Two tests need a folder the process cannot write or read; they skip where that cannot be
// arranged and put the mount or permissions back afterwards.
class ArchiveSafety : public FolderCommands {
 protected:
  // Id, names and contacts of every wedding, in id order: what must survive untouched.
  std::vector<std::string> register_rows() {
    // A NULL joined with || makes the whole result NULL, so a missing name is turned into empty
    // text first. The fixed order lets two snapshots be compared as plain vectors.
    return texts(
        "SELECT id || '|' || COALESCE(bride_name,'') || '|' || COALESCE(groom_name,'') || '|' || email_primary "
        "|| '|' || phone_primary FROM weddings ORDER BY id");
  }
  void sql(const std::string& statement) {
    // The lock lasts for this one batch, so the commands that follow can take the database
    // themselves. The batch may hold several statements separated by semicolons.
    auto guard = state.db->lock();
    auto done = guard->execute_batch(statement);
    // A fatal failure leaves this helper and not the calling test, which goes on with the failure
    // recorded.
    ASSERT_TRUE(done) << statement << ": " << done.error().message;
  }
  std::string id_of(const std::string& folder) {
    // The path has to match the stored text exactly. An unknown folder gives an empty id, which
    // callers check before using it, because an UPDATE on an empty id would change nothing and go
    // unnoticed.
    const auto ids = texts("SELECT wedding_id FROM wedding_folders WHERE path = '" + folder + "'");
    return ids.empty() ? std::string() : ids.front();
  }

  // A second temporary folder, outside the archive, where the targets of the links live.
  test::TempDir other_disk;
};

TEST_F(ArchiveSafety, ProjectAndYearFoldersReachedThroughLinksAreKept) {
  // The temporary path may itself run through a link; resolving it makes the links below point
  // straight at the real folders.
  const fs::path disk = fs::canonical(other_disk.path);
  fs::create_directories(disk / "gerçek proje");
  std::ofstream(disk / "gerçek proje" / "a.jpg") << "jpg";
  fs::create_directories(disk / "yıl 2025" / "2025_05_01_Ayşe_Ali");
  std::ofstream(disk / "yıl 2025" / "2025_05_01_Ayşe_Ali" / "b.jpg") << "jpg";
  const std::string root = mkdir("Arşiv");
  fs::create_directory_symlink(disk / "gerçek proje", root + "/2024_06_15_Elif_Kerem");
  fs::create_directory_symlink(disk / "yıl 2025", root + "/2025");
  write("Arşiv/2024_07_01_Zeynep_Can/c.jpg");

  resolved("add_watched_root", {{"path", root}});
  // One project is a link itself, one lies inside a linked year folder, and one is an ordinary
  // folder.
  ASSERT_EQ(count("SELECT COUNT(*) FROM weddings"), 3);
  // The stored path is the one through the link, not the target on the other disk, so the lookup
  // uses the path under the root.
  const std::string linked = id_of(root + "/2024_06_15_Elif_Kerem");
  const std::string in_year = id_of(root + "/2025/2025_05_01_Ayşe_Ali");
  ASSERT_FALSE(linked.empty());
  ASSERT_FALSE(in_year.empty());
  // The studio has entered the couples' contacts and delivered to one of them.
  sql("UPDATE weddings SET email_primary = 'elif@example.com', phone_primary = '+905321112233' WHERE id = '" +
      linked + "'; UPDATE weddings SET email_primary = 'ayse@example.com' WHERE id = '" + in_year +
      "'; INSERT INTO deliveries (id, wedding_id, status) VALUES ('d1', '" + linked +
      "', 'ready'); INSERT INTO message_sessions (id, channel, sender_id, wedding_id) VALUES ('s1', 'email', "
      "'elif@example.com', '" + in_year + "')");
  // Taken after the contacts are entered, so a wedding deleted and imported anew would differ by
  // its id and its lost contacts.
  const auto before = register_rows();

  // The rows are compared after each command, so a failure names the command that changed them.
  for (const char* command : {"list_weddings", "get_disk_status", "purge_detached_projects"}) {
    resolved(command);
    EXPECT_EQ(register_rows(), before) << command;
  }
  EXPECT_EQ(resolved("purge_detached_projects"), 0);
  startup_import_thread(state);  // a restart
  EXPECT_EQ(register_rows(), before);
  resolved("discover_weddings_from_folders");
  resolved("list_weddings");
  EXPECT_EQ(register_rows(), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries"), 1);
  // Counts sessions that still point at a wedding, so a session that survived but lost its link
  // would show too.
  EXPECT_EQ(count("SELECT COUNT(*) FROM message_sessions WHERE wedding_id IS NOT NULL"), 1);
  // a.jpg and b.jpg behind the links and c.jpg in the ordinary folder, with no duplicates from the
  // repeated imports.
  EXPECT_EQ(count("SELECT COUNT(*) FROM file_index"), 3);
}

TEST_F(ArchiveSafety, AWeddingWithDeliveriesGoesOnlyWhenItsFolderIsReallyGone) {
  const std::string root = mkdir("Arşiv");
  const std::string folder = mkdir("Arşiv/2024_06_15_Elif_Kerem");
  resolved("add_watched_root", {{"path", root}});
  const std::string id = id_of(folder);
  sql("INSERT INTO deliveries (id, wedding_id, status) VALUES ('d1', '" + id + "', 'ready')");
  // The root moves elsewhere: the folder lies outside every root but is still there.
  sql("UPDATE watched_roots SET path = '" + mkdir("Başka") + "'");
  // Being outside the watched roots is not enough to remove the wedding, since its folder still
  // exists.
  EXPECT_EQ(resolved("purge_detached_projects"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM weddings"), 1);
  // This call removes only an empty folder, which is why no file is written into it.
  fs::remove(folder);  // now it is gone, its parent still there
  EXPECT_EQ(resolved("purge_detached_projects"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM weddings"), 0);
}

TEST_F(ArchiveSafety, AVanishedFolderGoesOverOnlyToTheSameCouple) {
  struct Case {
    const char* before;
    const char* after;
    bool has_contacts;
    bool same_wedding;
  };
  const std::vector<Case> cases = {
      // two weddings on one Saturday: another couple's folder is a new wedding
      {"2024_06_15_Salon_Elif_Kerem", "2024_06_15_Otel_Ayşe_Ali", true, false},
      // a rename that keeps the couple keeps the wedding, whichever i was typed
      {"2024_06_16_Salon_Işık_Kerem", "2024_06_16_Grand Otel_IŞIK_Can", true, true},
      {"2024_06_17_Salon_İrem_Kerem", "2024_06_17_Bahçe_Deniz_KEREM", true, true},
      // a wedding with only the placeholders has nothing to give away
      {"2024_06_18_Salon_Elif_Kerem", "2024_06_18_Otel_Ayşe_Ali", false, true},
  };
  const std::string root = mkdir("Arşiv");
  resolved("add_watched_root", {{"path", root}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    mkdir(std::string("Arşiv/") + c.before);
    // The old folder has to be imported before the rename, or there would be no wedding to carry
    // over.
    resolved("discover_weddings_from_folders");
    const std::string old_id = id_of(root + "/" + c.before);
    ASSERT_FALSE(old_id.empty());
    // Without this step the wedding keeps its placeholder contacts, which is the last case: no
    // name matches, yet the new folder takes over the old wedding.
    if (c.has_contacts)
      sql("UPDATE weddings SET email_primary = 'cift@example.com', phone_primary = '+905321112233' WHERE id = '" +
          old_id + "'");
    // Counted anew in each round because the weddings of earlier cases stay in the database.
    const auto weddings_before = count("SELECT COUNT(*) FROM weddings");
    fs::rename(root + "/" + c.before, root + "/" + c.after);
    resolved("discover_weddings_from_folders");
    const std::string new_id = id_of(root + "/" + c.after);
    ASSERT_FALSE(new_id.empty());
    EXPECT_EQ(new_id == old_id, c.same_wedding);
    EXPECT_EQ(count("SELECT COUNT(*) FROM weddings"), weddings_before + (c.same_wedding ? 0 : 1));
    if (!c.same_wedding) {
      // The new wedding starts with the placeholder address and the old one keeps its own, so no
      // contact has passed between the couples.
      EXPECT_EQ(texts("SELECT email_primary FROM weddings WHERE id = '" + new_id + "'"),
                std::vector<std::string>{"beklemede@musteri-yok.local"});
      EXPECT_EQ(texts("SELECT email_primary FROM weddings WHERE id = '" + old_id + "'"),
                std::vector<std::string>{"cift@example.com"});
    }
  }
}

TEST_F(ArchiveSafety, AContactFileWithAByteOrderMarkIsRead) {
  const std::string root = mkdir("Arşiv");
  // The folder's name holds no date or couple, so the values checked below can come only from the
  // file. The three bytes in front are the UTF-8 byte order mark; the brace after them also ends
  // the last hex escape, which would swallow a following hex digit.
  write("Arşiv/Yıldız Çekimi/contact.json",
        "\xEF\xBB\xBF{\"date\": \"2024-09-07\", \"bride\": \"İrem\", \"email\": \"irem@example.com\"}");
  resolved("add_watched_root", {{"path", root}});
  EXPECT_EQ(texts("SELECT date || ' ' || bride_name || ' ' || email_primary FROM weddings"),
            std::vector<std::string>{"2024-09-07 İrem irem@example.com"});
}

TEST_F(ArchiveSafety, WritingTheContactFileFailsInTurkish) {
  EXPECT_EQ(rejected("write_contact_json", {{"weddingId", "yok"}}), "Proje bulunamadı.");
  const std::string folder = mkdir("Salt Okunur");
  const std::string id = create_wedding("2024-06-01", "Salon", folder);
  // The folder is mounted onto itself and that mount is made read-only, so the rest of the
  // temporary folder stays writable. Changing mode bits would not do, as root writes past them.
  const std::string bind = "mount --bind '" + folder + "' '" + folder + "' 2>/dev/null && mount -o remount,ro,bind '" +
                           folder + "' '" + folder + "' 2>/dev/null";
  // The first mount may have worked and the second failed, so it is undone before the test is
  // skipped.
  if (std::system(bind.c_str()) != 0) {
    (void)std::system(("umount '" + folder + "' 2>/dev/null").c_str());
    GTEST_SKIP() << "cannot make a read-only folder here";
  }
  // Unmounts on every way out of the test, and before the fixture's temporary folder is removed,
  // since a local object is destroyed ahead of the fixture.
  struct Unmount {
    std::string at;
    ~Unmount() { (void)std::system(("umount '" + at + "'").c_str()); }
  } unmount{folder};
  // The shared safe writer's Turkish description of the system's error.
  EXPECT_EQ(rejected("write_contact_json", {{"weddingId", id}}), "Disk yalnızca okunabilir");
}

TEST_F(ArchiveSafety, TwoWeddingsSharingOneFolderBothKeepItsFiles) {
  const std::string folder = mkdir("Ortak Klasör");
  write("Ortak Klasör/a.jpg");
  write("Ortak Klasör/alt/b.mp4");
  const std::string a = create_wedding("2024-06-15", "Salon", folder);
  const std::string b = create_wedding("2024-06-15", "Bahçe", folder);
  const auto files_of = [&](const std::string& id) {
    std::vector<std::string> names;
    for (const Json& f : resolved("get_file_index", {{"weddingId", id}})) names.push_back(f["filename"]);
    return names;
  };
  const std::vector<std::string> both{"a.jpg", "b.mp4"};
  resolved("scan_wedding_folder", {{"weddingId", a}});
  // The second scan meets the same paths under another wedding and must add rows of its own
  // without taking over those of the first.
  resolved("scan_wedding_folder", {{"weddingId", b}});
  EXPECT_EQ(files_of(a), both);
  EXPECT_EQ(files_of(b), both);
  resolved("write_contact_json", {{"weddingId", a}});
  resolved("scan_wedding_folder", {{"weddingId", a}});  // what the watcher does after the write
  // The folder has been written to and scanned again, yet the list is the same two names: the
  // contact file is not indexed as one of the wedding's files.
  EXPECT_EQ(files_of(a), both);
  EXPECT_EQ(files_of(b), both);
}

// Root reads every folder; without these two capabilities in its effective set (they
// stay permitted and come back at the end of the scope) this thread and the threads it
// starts meet file permissions as any user does.
class WithoutReadOverride {
 public:
  WithoutReadOverride() {
    // This version of the interface passes the sets as two 32-bit words each, hence the arrays of
    // two. The header's zero pid means the calling thread.
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    ok_ = ::syscall(SYS_capget, &header_, saved_) == 0;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    // The word is the number divided by 32 and the bit is the remainder: the two capabilities are
    // 1 and 2, so bits 1 and 2 of word 0 are cleared. The permitted set is left alone, or the
    // destructor could not raise them again.
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) reduced[cap / 32].effective &= ~(1u << (cap % 32));
    ok_ = ok_ && ::syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~WithoutReadOverride() {
    // Restores only after both calls succeeded; otherwise nothing was changed, and the saved sets
    // may never have been filled.
    if (ok_) (void)::syscall(SYS_capset, &header_, saved_);
  }
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool ok_ = false;
};

TEST_F(ArchiveSafety, AnUnreadableSubfolderIsReportedAndTheCountsAreNotTakenAsComplete) {
  const std::string folder = mkdir("2024_06_15_Elif_Kerem");
  write("2024_06_15_Elif_Kerem/a.jpg");
  write("2024_06_15_Elif_Kerem/kapalı/b.jpg");
  const std::string id = create_wedding("2024-06-15", "Salon", folder);
  ASSERT_EQ(resolved("scan_wedding_folder", {{"weddingId", id}})["files_found"], 2);
  // Puts the status back after the full scan, so that a change made by the partial scan would be
  // seen.
  sql("UPDATE weddings SET status = 'pending'");
  fs::permissions(folder + "/kapalı", fs::perms::none);
  records::FolderScanResult partial;
  {
    WithoutReadOverride as_a_user;
    // Tests the effect rather than trusting the capability calls: if the folder still opens, the
    // scan would read it too and the test would prove nothing.
    const int probe = ::open((folder + "/kapalı").c_str(), O_RDONLY | O_DIRECTORY);
    if (probe >= 0) ::close(probe);
    if (!as_a_user.ok() || probe >= 0) {
      // The permissions come back before the skip, so the clean-up can enter the folder.
      fs::permissions(folder + "/kapalı", fs::perms::owner_all);
      GTEST_SKIP() << "this process reads every folder";
    }
    // Called directly on this thread, because capabilities belong to a thread and one already
    // running elsewhere would keep its own.
    auto scanned = index_wedding_files(state, id);
    ASSERT_TRUE(scanned) << scanned.error().message;
    partial = *scanned;
  }
  fs::permissions(folder + "/kapalı", fs::perms::owner_all);
  EXPECT_EQ(partial.files_found, 1u);
  EXPECT_EQ(partial.inaccessible_paths, std::vector<std::string>{folder + "/kapalı"});
  // After a full scan the status could move on; with a folder unread it stays as it was.
  EXPECT_EQ(texts("SELECT status FROM weddings"), std::vector<std::string>{"pending"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM file_index"), 2);  // the unread file keeps its row
}

}  // namespace
}  // namespace velmora::scanner
