// restore_backup: what it refuses (each with its text, the live data untouched, nothing
// left behind), what it accepts, and the round trip through the live connection.
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "backup_fixture.hpp"
#include "reports/report_fixture.hpp"

namespace velmora::backup::testing {
namespace {

// Ends in a space because the archive's path and then its entries are appended. An entry is
// written as name=file, name:=text, name#size for a filler of that many bytes, or name!size=file
// for a false size.
const std::string kZip = std::string("python3 ") + VELMORA_TEST_DIR + "/backup/backup_zip.py ";
const std::string kRestored = "Yedek geri yüklendi. Değişikliklerin uygulanması için uygulamayı yeniden başlatın.";

// The live database starts with the three weddings of fill(), the backup with the single wedding
// "yedekteki", so one look at the weddings tells which of the two is in place.
class RestoreTest : public BackupTest {
 protected:
  // Beside the data folder and not in it, so that listing(data_dir) shows just what a restore
  // leaves there.
  fs::path work = dir.path / "arşivler";
  fs::path backup_db = work / "velmora.db";     // a database of ours with one marked wedding
  fs::path manifest = work / "manifest.json";

  void SetUp() override {
    fs::create_directories(work);
    fill(3);
    make_database(backup_db, "yedekteki");
    // The unnamed stream closes at the end of the statement, so the manifest is on disk before a
    // test packs it.
    std::ofstream(manifest) << R"({"version": 1, "app_version": "0.1.16", "created_at": "t", "platform": "linux"})";
  }

  // A database with the whole schema and one wedding `marker`, closed cleanly.
  static void make_database(const fs::path& file, const std::string& marker) {
    // The connection closes when the function returns. That matters because the tests pack this
    // one file: rows still waiting in a log beside it would be missing from the archive.
    auto conn = db::open_database(file);
    ASSERT_TRUE(conn) << conn.error().message;
    ASSERT_TRUE(conn->execute("INSERT INTO weddings (id, date, venue, email_primary, phone_primary) "
                              "VALUES (?1, '2025-01-01', 'Salon', '', '')", marker));
  }

  // The output path is quoted here, but entries reaches the shell as it is, so the callers quote
  // what needs it. EXPECT_EQ is used because the function returns a value.
  fs::path zip(const std::string& name, const std::string& entries) {
    const fs::path out = work / name;
    EXPECT_EQ(std::system((kZip + shell_quoted(out) + " " + entries).c_str()), 0) << entries;
    return out;
  }
  // The quotes keep an entry whole when its path has spaces. Neither part may contain a single
  // quote itself.
  std::string entry(const std::string& name, const fs::path& file) { return "'" + name + "=" + file.string() + "'"; }

  Result<records::RestoreResult> restore(const fs::path& src) { return restore_backup(*db, src.string(), clock); }
  std::string marker() { return count("SELECT count(*) FROM weddings WHERE id = 'yedekteki'") == 1 ? "yedekteki" : ""; }
};

// Each archive has one thing wrong with it and is matched with the exact text of its refusal. The
// live rows and the data folder are then compared with their state before the first case.
TEST_F(RestoreTest, RefusesWhatIsNotASoundBackupAndTouchesNothing) {
  const fs::path good = zip("iyi.zip", entry("velmora.db", backup_db) + " " + entry("manifest.json", manifest));
  const std::string good_bytes = read_file(good);
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(work / name, std::ios::binary) << bytes;
    return work / name;
  };
  std::string flipped = good_bytes;
  // XOR with a value other than zero changes the byte whatever it was. The archive keeps its
  // length and directory, so the damage has to be noticed in the data.
  flipped[flipped.size() / 2] ^= 0x5a;  // inside the database's pages
  const fs::path text_db = write("metin.db", "Bu bir veritabanı değil, yalnızca düz bir metin dosyası.\n");
  const fs::path empty_db = write("bos.db", "");
  const fs::path foreign_db = work / "yabanci.db";
  // A sound SQLite file, so its refusal has to come from the tables it lacks.
  ASSERT_EQ(std::system(("sqlite3 " + shell_quoted(foreign_db) + " 'CREATE TABLE notlar (metin TEXT)'").c_str()), 0);
  // Adds a good manifest, which leaves the database entry as the one reason for the refusal.
  const auto with_manifest = [&](const std::string& db_entries) { return db_entries + " " + entry("manifest.json", manifest); };
  // The first text is for an archive that cannot be read properly, the second for one whose
  // database entry comes out but is not usable.
  const std::string invalid = "Geçersiz yedek arşivi", unsound = "Yedek veritabanı bozuk veya uyumsuz";

  struct Case {
    std::string what;
    fs::path archive;
    std::string message;
  };
  // Some expectations are finer than they look. A manifest inside a folder does not count, and
  // VELMORA.DB is not found because case matters. Column 48 in the "no platform" text is the
  // closing brace of that manifest, which is 48 characters long. The 256 MiB manifest is refused
  // for its size, against a limit of 65536 bytes.
  const Case cases[] = {
      {"nothing there", work / "yok.zip", "Yedek dosyası bulunamadı"},
      {"truncated", write("kesik.zip", good_bytes.substr(0, good_bytes.size() / 2)), invalid},
      {"a flipped data byte", write("bozuk.zip", flipped), invalid},
      {"0 bytes", write("sifir.zip", ""), invalid},
      {"text", write("metin.zip", "PK değil, düz metin\n"), invalid},
      {"no manifest", zip("manifestsiz.zip", entry("velmora.db", backup_db)), "Yedek manifest.json içermiyor"},
      {"manifest only in a folder",
       zip("klasorde.zip", entry("velmora.db", backup_db) + " " + entry("yedek/manifest.json", manifest)),
       "Yedek manifest.json içermiyor"},
      {"version 2", zip("yeni.zip", entry("velmora.db", backup_db) +
                                       R"( 'manifest.json:={"version":2,"app_version":"9","created_at":"t","platform":"linux"}')"),
       "Bu yedek daha yeni bir sürümle oluşturulmuş"},
      {"no platform", zip("eksik.zip", entry("velmora.db", backup_db) +
                                          R"( 'manifest.json:={"version":1,"app_version":"9","created_at":"t"}')"),
       "missing field `platform` at line 1 column 48"},
      {"VELMORA.DB", zip("buyuk.zip", with_manifest(entry("VELMORA.DB", backup_db))), "Yedek veritabanı dosyası bulunamadı"},
      {"a database entry of 0 bytes", zip("bos.zip", with_manifest(entry("velmora.db", empty_db))), unsound},
      {"of text", zip("metindb.zip", with_manifest(entry("velmora.db", text_db))), unsound},
      {"of SQLite without our tables", zip("yabanci.zip", with_manifest(entry("velmora.db", foreign_db))), unsound},
      {"1 GiB of zeros", zip("sifirlar.zip", with_manifest("velmora.db#1073741824")), unsound},
      {"a manifest of 256 MiB", zip("dev-manifest.zip", entry("velmora.db", backup_db) + " manifest.json#268435456"),
       "JSON belgesi çok büyük (sınır 65536 bayt)"},
      {"a size lie", zip("yalan.zip", with_manifest("'velmora.db!1000=" + backup_db.string() + "'")), invalid},
  };
  // Both snapshots are taken once, before the loop, so a trace left by one case would also show in
  // those after it.
  const std::string rows = dump();
  const auto files = listing(data_dir);
  for (const Case& c : cases) {
    // Starts the peak afresh for this case; without it, the peak of an earlier one would be
    // measured again.
    reset_peak();
    auto result = restore(c.archive);
    // Read before dump() runs, so the figure covers the restore. The 64 MiB bound is far below the
    // 256 MiB and 1 GiB entries, so inflating one of them into memory would show.
    EXPECT_LT(peak_mib(), 64) << c.what;  // nothing inflated beyond its bounds
    // Stops here if the restore succeeded, since there would be no error to read below.
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().message, c.message) << c.what;
    EXPECT_EQ(dump(), rows) << c.what;
    EXPECT_EQ(listing(data_dir), files) << c.what;  // no safety copy, no scratch folder
  }
}

TEST_F(RestoreTest, AcceptsOtherToolsNamesAndVersionZero) {
  // brisovandel.db is the second database name a restore accepts. It has its own marker, so the
  // case with both names shows which entry was used.
  const fs::path later = work / "sonraki" / "brisovandel.db";
  fs::create_directories(later.parent_path());
  make_database(later, "sonraki");
  const fs::path zip9 = work / "zip9.zip";
  // The cd makes zip store bare names, without the folders that lead to them.
  ASSERT_EQ(std::system(("cd " + shell_quoted(work) + " && zip -9 -q zip9.zip velmora.db manifest.json").c_str()), 0);
  struct Case {
    std::string what;
    fs::path archive;
    std::string marker;
  };
  const Case cases[] = {
      {"zip -9", zip9, "yedekteki"},
      {"in a folder", zip("klasor.zip", entry("yedek/velmora.db", backup_db) + " " + entry("manifest.json", manifest)),
       "yedekteki"},
      {"both names, the later wins",
       zip("iki.zip", entry("velmora.db", backup_db) + " " + entry("brisovandel.db", later) + " " +
                          entry("manifest.json", manifest)),
       "sonraki"},
      {"version 0", zip("sifir.zip", entry("velmora.db", backup_db) +
                                       R"( 'manifest.json:={"version":0,"app_version":"","created_at":"","platform":"windows"}')"),
       "yedekteki"},
      {"an entry of 256 MiB beside them, never inflated",
       zip("ekli.zip", entry("velmora.db", backup_db) + " ekler/video.mov#268435456 " + entry("manifest.json", manifest)),
       "yedekteki"},
  };
  for (const Case& c : cases) {
    // Removes what the previous case restored, so a marker found below was put there by this one.
    sql("DELETE FROM weddings WHERE id IN ('yedekteki', 'sonraki')");
    reset_peak();
    auto result = restore(c.archive);
    EXPECT_LT(peak_mib(), 64) << c.what;
    ASSERT_TRUE(result) << c.what << ": " << result.error().message;
    EXPECT_EQ(records::restore_result_to_json(*result), R"({"needs_restart":true,"message":")" + kRestored + "\"}");
    EXPECT_EQ(count("SELECT count(*) FROM weddings WHERE id = '" + c.marker + "'"), 1) << c.what;
    // A total of one means the backup replaced the live rows and was not merged with them: in the
    // first case the three weddings of fill() have to be gone too.
    EXPECT_EQ(count("SELECT count(*) FROM weddings"), 1) << c.what;
  }
}

TEST_F(RestoreTest, TheRoundTripPutsBackEveryRowAndKeepsASafetyCopy) {
  const fs::path archive = work / "yedek.zip";
  ASSERT_TRUE(backup(archive));
  const std::string backed_up = dump();
  // One row added, one changed and a table emptied, so the restore has to remove, revert and bring
  // back rows.
  sql("INSERT INTO weddings (id, date, venue, email_primary, phone_primary) VALUES ('yeni', 'd', 'v', '', '');"
      "UPDATE settings SET value = 'değişti' WHERE key = 'smtp_password';"
      "DELETE FROM messages;");
  const std::string changed = dump();
  // Makes sure the edits show in the dump; otherwise the comparison after the restore would prove
  // nothing.
  ASSERT_NE(changed, backed_up);

  // A killed restore's scratch folder goes first.
  fs::create_directories(data_dir / "restore_tmp" / "eski");
  std::ofstream(data_dir / "restore_tmp" / "eski" / "velmora.db") << "yarım";
  // With no umask, a file created with mode 0666 would keep it, so the 0600 checked below has to
  // come from the restore itself. The old umask returns before the first assertion that could
  // leave the test.
  const mode_t old_umask = ::umask(0);
  auto result = restore(archive);
  ::umask(old_umask);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(dump(), backed_up);  // the shared connection reads the backup's rows at once

  // The digits are the fixture's fixed clock, 2025-06-01 18:30:45.
  const fs::path safety = data_dir / "velmora.db.pre-restore-20250601183045.bak";
  EXPECT_EQ(file_mode(safety), 0600u);
  // The copy has the value from just before the restore, not the "gizli-parola" of the backup.
  EXPECT_EQ(shell("sqlite3 " + shell_quoted(safety) + " \"SELECT value FROM settings WHERE key = 'smtp_password'\""),
            "değişti\n");
  EXPECT_EQ(shell("sqlite3 " + shell_quoted(safety) + " 'PRAGMA integrity_check'"), "ok\n");
  // The clock stands still, so the second copy wants the same name and gets "-1". By now the live
  // rows are those of the backup, so an overwritten first copy would fail the password check
  // below.
  ASSERT_TRUE(restore(archive));  // the same second: the earlier safety copy stays
  EXPECT_TRUE(fs::exists(data_dir / "velmora.db.pre-restore-20250601183045-1.bak"));
  EXPECT_EQ(shell("sqlite3 " + shell_quoted(safety) + " \"SELECT value FROM settings WHERE key = 'smtp_password'\""),
            "değişti\n");
  EXPECT_FALSE(fs::exists(data_dir / "restore_tmp"));

  // After the restart: exactly the backup's rows, and no stale frames in the log.
  db.reset();
  // The handle is reset first because a plain assignment would open the new connection while the
  // old one was still there.
  db = open(live);
  EXPECT_EQ(dump(), backed_up);
  // The log must exist and be empty, since file_size throws for a missing file.
  EXPECT_EQ(fs::file_size(data_dir / "velmora.db-wal"), 0u);
}

// The data folder on a small disk (96 MiB): a backup that would not fit beside the live
// database with its extracted copy and room to spare is refused before anything is
// written; a small one restores.
TEST_F(RestoreTest, ABackupThatDoesNotFitOnTheDiskIsRefusedFirst) {
  const fs::path disk = dir.path / "küçük disk";
  fs::create_directories(disk);
  // Mounting needs privileges that a test run may lack; the test is then skipped, not failed.
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=96m,mode=0700") != 0)
    GTEST_SKIP() << "no small disk can be mounted here: " << std::strerror(errno);
  struct Unmount {
    fs::path at;
    // Runs on each way out of the test, failed assertions included. The fixture's handle may still
    // have files open there at that point, and MNT_DETACH unmounts all the same.
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  data_dir = disk / "Velmora";
  // From here the handle points to the small disk, and restore() follows it. The member live still
  // has the old path, so the test goes by data_dir.
  db = open(data_dir / "velmora.db");
  fill(3);

  const fs::path big = work / "buyuk" / "velmora.db";
  fs::create_directories(big.parent_path());
  make_database(big, "yedekteki");
  // Twenty rows of 1 MiB make a database of a little over 20 MiB, and random bytes do not
  // compress. The extracted copy alone would fit in 96 MiB, so the refusal has to count the other
  // space a restore needs. The file is built in work, outside the small disk.
  ASSERT_EQ(std::system(("sqlite3 " + shell_quoted(big) + " 'CREATE TABLE ballast (b BLOB);"
                         " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20)"
                         " INSERT INTO ballast SELECT randomblob(1048576) FROM n;'")
                            .c_str()),
            0);
  const std::string rows = dump();
  const auto files = listing(data_dir);
  auto refused = restore(zip("buyuk.zip", entry("velmora.db", big) + " " + entry("manifest.json", manifest)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Yedeği geri yüklemek için diskte yeterli boş alan yok");
  EXPECT_EQ(dump(), rows);
  EXPECT_EQ(listing(data_dir), files);

  // The same disk and the same call with a small database, which shows that the refusal above
  // depended on the size.
  auto fits = restore(zip("kucuk.zip", entry("velmora.db", backup_db) + " " + entry("manifest.json", manifest)));
  ASSERT_TRUE(fits) << fits.error().message;
  EXPECT_EQ(marker(), "yedekteki");
  // Closes the database before the disk under it is unmounted.
  db.reset();
}

// An older backup of another page size, with only the two tables that make it ours.
TEST_F(RestoreTest, AnOlderBackupOfAnotherPageSizeIsConvertedAndBroughtUpToDate) {
  const fs::path old_db = work / "eski" / "velmora.db";
  fs::create_directories(old_db.parent_path());
  ASSERT_EQ(std::system(("sqlite3 " + shell_quoted(old_db) +
                         " \"PRAGMA page_size = 8192; PRAGMA journal_mode = WAL;"
                         " CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                         " CREATE TABLE weddings (id TEXT PRIMARY KEY, date TEXT NOT NULL, venue TEXT NOT NULL,"
                         " email_primary TEXT NOT NULL, phone_primary TEXT NOT NULL);"
                         " INSERT INTO weddings VALUES ('eski', 'd', 'v', '', '');\" >/dev/null")
                            .c_str()),
            0);
  const fs::path archive = zip("eski.zip", entry("velmora.db", old_db) + " " + entry("manifest.json", manifest));
  auto result = restore(archive);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(count("SELECT count(*) FROM weddings WHERE id = 'eski'"), 1);
  // The backup was made with 8192-byte pages, so its pages cannot have been taken over as they
  // were.
  EXPECT_EQ(count("PRAGMA page_size"), 4096);
  // The backup has no such table. A missing one would give -1 here, so 0 means that it was created
  // and that the delivery from fill() is gone.
  EXPECT_EQ(count("SELECT count(*) FROM deliveries"), 0);  // the schema is whole again
  // The old weddings table had five columns and no hall, so the column was added after the
  // restore.
  EXPECT_EQ(count("SELECT count(*) FROM pragma_table_info('weddings') WHERE name = 'hall'"), 1);
}

// Through the commands: a restore that finds the database held by another writer
// answers in Turkish and changes nothing; once the writer is done it goes through.
using BackupCommands = reports::testing::ReportTest;
using reports::testing::Json;

TEST_F(BackupCommands, ADatabaseHeldByAnotherWriterIsAnsweredInTurkish) {
  wedding("w1", "2025-06-01", "Çırağan Sarayı", "Ayşegül", "Ömer");
  const fs::path archive = dir.path / "yedek.zip";
  resolved("export_backup_cmd", Json{{"destPath", archive.string()}}.dump());
  // Emptied so that the outcome can be counted: 0 weddings while the restore is refused, 1 once it
  // has gone through.
  sql("DELETE FROM weddings");

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((data_dir / "velmora.db").c_str(), &other), SQLITE_OK);
  // IMMEDIATE takes the write lock at once, without a write. This connection is outside the
  // application's handle, so the handle's own lock does not keep the two apart.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::string args = Json{{"srcPath", archive.string()}}.dump();
  EXPECT_EQ(rejected("restore_backup_cmd", args), "Veritabanı şu anda meşgul; biraz sonra yeniden deneyin.");
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(count("SELECT count(*) FROM weddings"), 0);
  // The database and its two WAL companions are all there is: the refused restore left no safety
  // copy and no scratch folder.
  EXPECT_EQ(listing(data_dir), (std::vector<std::string>{"velmora.db", "velmora.db-shm", "velmora.db-wal"}));

  // The same arguments as before; the one difference is that the lock is gone.
  resolved("restore_backup_cmd", args);
  EXPECT_EQ(count("SELECT count(*) FROM weddings WHERE id = 'w1'"), 1);
}

}  // namespace
}  // namespace velmora::backup::testing
