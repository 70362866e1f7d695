// restore_backup: what it refuses (each with its text, the live data untouched, nothing
// left behind), what it accepts, and the round trip through the live connection.
#include <vector>

#include "backup_fixture.hpp"

namespace velmora::reports::testing {
namespace {

const std::string kZip = std::string("python3 ") + VELMORA_TEST_DIR + "/reports/backup_zip.py ";
const std::string kRestored = "Yedek geri yüklendi. Değişikliklerin uygulanması için uygulamayı yeniden başlatın.";

class RestoreTest : public BackupTest {
 protected:
  fs::path work = dir.path / "arşivler";
  fs::path backup_db = work / "velmora.db";     // a database of ours with one marked wedding
  fs::path manifest = work / "manifest.json";

  void SetUp() override {
    fs::create_directories(work);
    fill(3);
    make_database(backup_db, "yedekteki");
    std::ofstream(manifest) << R"({"version": 1, "app_version": "0.1.16", "created_at": "t", "platform": "linux"})";
  }

  // A database with the whole schema and one wedding `marker`, closed cleanly.
  static void make_database(const fs::path& file, const std::string& marker) {
    auto conn = db::open_database(file);
    ASSERT_TRUE(conn) << conn.error().message;
    ASSERT_TRUE(conn->execute("INSERT INTO weddings (id, date, venue, email_primary, phone_primary) "
                              "VALUES (?1, '2025-01-01', 'Salon', '', '')", marker));
  }

  fs::path zip(const std::string& name, const std::string& entries) {
    const fs::path out = work / name;
    EXPECT_EQ(std::system((kZip + quoted(out) + " " + entries).c_str()), 0) << entries;
    return out;
  }
  std::string entry(const std::string& name, const fs::path& file) { return "'" + name + "=" + file.string() + "'"; }

  Result<records::RestoreResult> restore(const fs::path& src) { return restore_backup(*db, src.string(), clock); }
  std::string marker() { return count("SELECT count(*) FROM weddings WHERE id = 'yedekteki'") == 1 ? "yedekteki" : ""; }
};

TEST_F(RestoreTest, RefusesWhatIsNotASoundBackupAndTouchesNothing) {
  const fs::path good = zip("iyi.zip", entry("velmora.db", backup_db) + " " + entry("manifest.json", manifest));
  const std::string good_bytes = file_bytes(good);
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(work / name, std::ios::binary) << bytes;
    return work / name;
  };
  std::string flipped = good_bytes;
  flipped[flipped.size() / 2] ^= 0x5a;  // inside the database's pages
  const fs::path text_db = write("metin.db", "Bu bir veritabanı değil, yalnızca düz bir metin dosyası.\n");
  const fs::path empty_db = write("bos.db", "");
  const fs::path foreign_db = work / "yabanci.db";
  ASSERT_EQ(std::system(("sqlite3 " + quoted(foreign_db) + " 'CREATE TABLE notlar (metin TEXT)'").c_str()), 0);
  const auto with_manifest = [&](const std::string& db_entries) { return db_entries + " " + entry("manifest.json", manifest); };
  const std::string invalid = "Geçersiz yedek arşivi", unsound = "Yedek veritabanı bozuk veya uyumsuz";

  struct Case {
    std::string what;
    fs::path archive;
    std::string message;
  };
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
      {"a size lie", zip("yalan.zip", with_manifest("'velmora.db!1000=" + backup_db.string() + "'")), invalid},
  };
  const std::string rows = dump();
  const auto files = listing(data_dir);
  for (const Case& c : cases) {
    auto result = restore(c.archive);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().message, c.message) << c.what;
    EXPECT_EQ(dump(), rows) << c.what;
    EXPECT_EQ(listing(data_dir), files) << c.what;  // no safety copy, no scratch folder
  }
}

TEST_F(RestoreTest, AcceptsOtherToolsNamesAndVersionZero) {
  const fs::path later = work / "sonraki" / "brisovandel.db";
  fs::create_directories(later.parent_path());
  make_database(later, "sonraki");
  const fs::path zip9 = work / "zip9.zip";
  ASSERT_EQ(std::system(("cd " + quoted(work) + " && zip -9 -q zip9.zip velmora.db manifest.json").c_str()), 0);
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
  };
  for (const Case& c : cases) {
    sql("DELETE FROM weddings WHERE id IN ('yedekteki', 'sonraki')");
    auto result = restore(c.archive);
    ASSERT_TRUE(result) << c.what << ": " << result.error().message;
    EXPECT_EQ(records::restore_result_to_json(*result), R"({"needs_restart":true,"message":")" + kRestored + "\"}");
    EXPECT_EQ(count("SELECT count(*) FROM weddings WHERE id = '" + c.marker + "'"), 1) << c.what;
    EXPECT_EQ(count("SELECT count(*) FROM weddings"), 1) << c.what;
  }
}

TEST_F(RestoreTest, TheRoundTripPutsBackEveryRowAndKeepsASafetyCopy) {
  const fs::path archive = work / "yedek.zip";
  ASSERT_TRUE(backup(archive));
  const std::string backed_up = dump();
  sql("INSERT INTO weddings (id, date, venue, email_primary, phone_primary) VALUES ('yeni', 'd', 'v', '', '');"
      "UPDATE settings SET value = 'değişti' WHERE key = 'smtp_password';"
      "DELETE FROM messages;");
  const std::string changed = dump();
  ASSERT_NE(changed, backed_up);

  const mode_t old_umask = ::umask(0);
  auto result = restore(archive);
  ::umask(old_umask);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(dump(), backed_up);  // the shared connection reads the backup's rows at once

  const fs::path safety = data_dir / "velmora.db.pre-restore-20250601183045.bak";
  EXPECT_EQ(file_mode(safety), 0600u);
  EXPECT_EQ(shell("sqlite3 " + quoted(safety) + " \"SELECT value FROM settings WHERE key = 'smtp_password'\""),
            "değişti\n");
  EXPECT_EQ(shell("sqlite3 " + quoted(safety) + " 'PRAGMA integrity_check'"), "ok\n");
  ASSERT_TRUE(restore(archive));  // the same second: the earlier safety copy stays
  EXPECT_TRUE(fs::exists(data_dir / "velmora.db.pre-restore-20250601183045-1.bak"));
  EXPECT_EQ(shell("sqlite3 " + quoted(safety) + " \"SELECT value FROM settings WHERE key = 'smtp_password'\""),
            "değişti\n");
  EXPECT_FALSE(fs::exists(data_dir / "restore_tmp"));

  // After the restart: exactly the backup's rows, and no stale frames in the log.
  db.reset();
  db = open(live);
  EXPECT_EQ(dump(), backed_up);
  EXPECT_EQ(fs::file_size(data_dir / "velmora.db-wal"), 0u);
}

// An older backup of another page size, with only the two tables that make it ours.
TEST_F(RestoreTest, AnOlderBackupOfAnotherPageSizeIsConvertedAndBroughtUpToDate) {
  const fs::path old_db = work / "eski" / "velmora.db";
  fs::create_directories(old_db.parent_path());
  ASSERT_EQ(std::system(("sqlite3 " + quoted(old_db) +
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
  EXPECT_EQ(count("PRAGMA page_size"), 4096);
  EXPECT_EQ(count("SELECT count(*) FROM deliveries"), 0);  // the schema is whole again
  EXPECT_EQ(count("SELECT count(*) FROM pragma_table_info('weddings') WHERE name = 'hall'"), 1);
}

}  // namespace
}  // namespace velmora::reports::testing
