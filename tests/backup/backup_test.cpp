// create_backup and checkpoint_wal: the archive's exact form, its consistency while
// others write, and what every failure leaves behind.
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "backup_fixture.hpp"

namespace velmora::backup::testing {
namespace {

using namespace std::string_literals;

TEST_F(BackupTest, TheArchiveHoldsTheDatabaseAndTheManifestStoredAndPrivate) {
  fill(20);
  const mode_t old_umask = ::umask(0);  // the archive is private whatever the umask
  const fs::path dest = dir.path / "yeni klasör" / "alt" / "yedek.zip";
  auto result = backup(dest);
  ::umask(old_umask);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->path, dest.string());
  EXPECT_EQ(result->size_bytes, fs::file_size(dest));
  EXPECT_EQ(file_mode(dest), 0600u);

  const std::string info = shell("zipinfo -v " + shell_quoted(dest));
  EXPECT_NE(info.find("central directory contains 2 entries"), std::string::npos) << info;
  const auto db_at = info.find("Central directory entry #1:\n---------------------------\n\n  velmora.db");
  const auto manifest_at = info.find("Central directory entry #2:\n---------------------------\n\n  manifest.json");
  EXPECT_NE(db_at, std::string::npos) << info;
  EXPECT_NE(manifest_at, std::string::npos) << info;
  std::size_t stored = 0, dated = 0, private_mode = 0;
  for (std::size_t at = 0; (at = info.find("none (stored)", at)) != std::string::npos; ++at) ++stored;
  for (std::size_t at = 0; (at = info.find("1980 Jan 1 00:00:00", at)) != std::string::npos; ++at) ++dated;
  for (std::size_t at = 0; (at = info.find("(100600 octal)", at)) != std::string::npos; ++at) ++private_mode;
  EXPECT_EQ(stored, 2u) << info;
  EXPECT_EQ(dated, 2u) << info;
  EXPECT_EQ(private_mode, 2u) << info;

  EXPECT_EQ(shell("unzip -p " + shell_quoted(dest) + " manifest.json"),
            "{\n"
            "  \"version\": 1,\n"
            "  \"app_version\": \"0.1.16\",\n"
            "  \"created_at\": \"2025-06-01T18:30:45+00:00\",\n"
            "  \"platform\": \"linux\"\n"
            "}");

  // The entry equals sqlite3's own backup of the same state.
  const fs::path entry = dir.path / "entry.db", reference = dir.path / "reference.db";
  shell("unzip -p " + shell_quoted(dest) + " velmora.db > " + shell_quoted(entry));
  shell("sqlite3 " + shell_quoted(live) + " \".backup " + reference.string() + "\"");
  EXPECT_EQ(shell("cmp " + shell_quoted(entry) + " " + shell_quoted(reference) + " && echo same"), "same\n");
  EXPECT_EQ(shell("sqlite3 " + shell_quoted(entry) + " 'SELECT count(*) FROM weddings'"), "20\n");
  EXPECT_EQ(listing(data_dir), (std::vector<std::string>{"velmora.db", "velmora.db-shm", "velmora.db-wal"}));
}

TEST_F(BackupTest, AFormerDatabaseGivesItsNameToTheEntry) {
  const fs::path former = dir.path / "Brisovandel" / "brisovandel.db";
  db = open(former);
  const fs::path dest = dir.path / "eski.zip";
  ASSERT_TRUE(backup(dest));
  EXPECT_EQ(shell("zipinfo -1 " + shell_quoted(dest)), "brisovandel.db\nmanifest.json\n");
}

TEST_F(BackupTest, AnEarlierArchiveIsReplacedOnlyByAFinishedOne) {
  const fs::path dest = dir.path / "yedek.zip";
  fill(3);
  ASSERT_TRUE(backup(dest));
  const std::string first = read_file(dest);

  struct Case {
    std::string dest;
    std::string message;
  };
  const fs::path not_a_folder = dir.path / "dosya.txt";
  std::ofstream(not_a_folder) << "x";
  const Case failures[] = {
      {"/proc/velmora-yedek.zip", "Yedek dosyası oluşturulamadı"},
      {"", "Yedek dosyası oluşturulamadı"},
      {(dir.path / "klasör-var").string(), "Yedek dosyası oluşturulamadı"},  // a folder stands there
      {(not_a_folder / "alt" / "yedek.zip").string(), "Klasör bulunamadı"},
  };
  fs::create_directories(dir.path / "klasör-var");
  const auto before = listing(dir.path);
  for (const Case& c : failures) {
    auto result = create_backup(*db, c.dest, clock);
    ASSERT_FALSE(result) << c.dest;
    EXPECT_EQ(result.error().message, c.message) << c.dest;
    EXPECT_EQ(listing(dir.path), before) << c.dest;
    EXPECT_EQ(listing(data_dir).size(), 3u) << c.dest;  // no copy left beside the database
  }

  // The database gone: nothing is written, the earlier archive stays.
  fs::remove(live);
  auto missing = backup(dest);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Veritabanı bulunamadı: " + live.string());
  EXPECT_EQ(read_file(dest), first);
  EXPECT_EQ(listing(dir.path), before);
}

// Other threads write through the shared connection while the copy goes on in steps:
// the archive holds one consistent state between the two counts.
TEST_F(BackupTest, AWriterDuringTheBackupLeavesOneConsistentState) {
  sql("CREATE TABLE IF NOT EXISTS ballast (id INTEGER PRIMARY KEY, blob BLOB);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
      "INSERT INTO ballast (blob) SELECT randomblob(1 << 20) FROM n;");
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      auto guard = db->lock();
      (void)guard->execute("INSERT INTO audit_log (id, action, details, created_at) VALUES (?1, 'x', ?2, 't')",
                           "a" + std::to_string(i), std::string(2000, 'y'));
      (void)guard->execute("UPDATE ballast SET blob = randomblob(4096) WHERE id = ?1", i % 40 + 1);
      written = i + 1;
    }
  });
  while (written < 20) std::this_thread::yield();
  const int before = written;
  const fs::path dest = dir.path / "yedek.zip";
  auto result = backup(dest);
  const int after = written;
  stop = true;
  writer.join();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_GT(after, before + 1) << "the writer was not let in between the steps";

  const fs::path entry = dir.path / "entry.db";
  shell("unzip -p " + shell_quoted(dest) + " velmora.db > " + shell_quoted(entry));
  EXPECT_EQ(shell("sqlite3 " + shell_quoted(entry) + " 'PRAGMA integrity_check'"), "ok\n");
  const int rows = std::stoi(shell("sqlite3 " + shell_quoted(entry) + " 'SELECT count(*) FROM audit_log'"));
  EXPECT_GE(rows, before);
  EXPECT_LE(rows, after);
}

TEST_F(BackupTest, ACheckpointThatCannotFinishIsReportedAndLosesNoRow) {
  fill(2);
  auto figures = checkpoint_wal(live);
  ASSERT_TRUE(figures) << figures.error().message;
  EXPECT_TRUE(figures->complete());

  // A reader on an older snapshot holds the log's frames.
  auto reader = db::open_database(live);
  ASSERT_TRUE(reader);
  ASSERT_TRUE(reader->execute_batch("BEGIN; SELECT count(*) FROM weddings;"));
  sql("INSERT INTO weddings (id, date, venue, email_primary, phone_primary) VALUES ('geç', 'd', 'v', '', '')");
  auto held = checkpoint_wal(live, std::chrono::milliseconds(20));
  ASSERT_TRUE(held) << held.error().message;
  EXPECT_FALSE(held->complete());
  EXPECT_EQ(held->busy, 1);

  const fs::path dest = dir.path / "yedek.zip";
  ASSERT_TRUE(backup(dest));
  const fs::path entry = dir.path / "entry.db";
  shell("unzip -p " + shell_quoted(dest) + " velmora.db > " + shell_quoted(entry));
  EXPECT_EQ(shell("sqlite3 " + shell_quoted(entry) + " \"SELECT id FROM weddings ORDER BY rowid\""), "w0\nw1\ngeç\n");
  ASSERT_TRUE(reader->execute_batch("COMMIT;"));
}

TEST(CheckpointWal, AFileThatIsNoDatabaseFailsWithSqlitesMessage) {
  test::TempDir dir;
  std::ofstream(dir.path / "metin.db") << "bu bir veritabanı değil, yalnızca uzunca bir metin dosyası";
  auto figures = checkpoint_wal(dir.path / "metin.db");
  ASSERT_FALSE(figures);
  EXPECT_EQ(figures.error().message, "file is not a database");
}

}  // namespace
}  // namespace velmora::backup::testing
