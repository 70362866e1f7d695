#include "scanner/file_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "core/clock.hpp"
#include "scanner/indexer.hpp"
#include "scanner_fixture.hpp"

namespace velmora::scanner {
namespace {

namespace fs = std::filesystem;

class FileIndexTest : public test::ScannerFixture {
 protected:
  records::FolderScanResult index(const std::string& id) {
    auto result = index_wedding_files(state, id);
    EXPECT_TRUE(result) << result.error().message;
    return result.value_or(records::FolderScanResult{});
  }

  std::vector<records::FileIndexEntry> listed(const std::string& id) {
    auto guard = state.db->lock();
    auto entries = list_file_index(guard.conn(), id);
    EXPECT_TRUE(entries) << entries.error().message;
    return entries.value_or(std::vector<records::FileIndexEntry>{});
  }

  std::vector<std::string> listed_names(const std::string& id) {
    std::vector<std::string> names;
    for (const auto& e : listed(id)) names.push_back(e.filename);
    return names;
  }

  std::string status_of(const std::string& id) {
    return texts("SELECT status FROM weddings WHERE id = '" + id + "'").at(0);
  }
};

TEST_F(FileIndexTest, IndexesFilesWithTheirTypesAndSkipsWhatIsNotDelivered) {
  const std::string folder = mkdir("Düğün");
  write("Düğün/IMG_1.JPG", "12345");
  write("Düğün/alt/klip.MOV", "123");
  write("Düğün/alt/sözleşme.pdf", "1");
  write("Düğün/notlar", "12");
  for (const char* skipped : {".DS_Store", "Thumbs.db", "desktop.ini", "contact.json", "iletisim.json",
                              ".velmora.json", ".gizli/foto.jpg", "bozuk\xff.jpg"})
    write(std::string("Düğün/") + skipped);
  const std::string outside = write("dışarı/bağlı.jpg", "1234567");
  fs::create_symlink(outside, folder + "/bağlantı.jpg");
  fs::create_directory_symlink(archive + "/dışarı", folder + "/bağlı klasör");
  const std::string id = create_wedding("2024-06-15", "Salon", folder);

  const records::FolderScanResult r = index(id);
  EXPECT_EQ(r.wedding_id, id);
  EXPECT_EQ(r.files_found, 4u);
  EXPECT_EQ(r.photos, 1u);
  EXPECT_EQ(r.videos, 1u);
  EXPECT_EQ(r.total_bytes, 11u);
  EXPECT_TRUE(r.inaccessible_paths.empty());
  EXPECT_EQ(status_of(id), "ready");

  const auto entries = listed(id);
  ASSERT_EQ(entries.size(), 4u);
  const auto& jpg =
      *std::find_if(entries.begin(), entries.end(), [](auto& e) { return e.filename == "IMG_1.JPG"; });
  EXPECT_EQ(jpg.full_path, folder + "/IMG_1.JPG");
  EXPECT_EQ(jpg.extension, "jpg");
  EXPECT_EQ(jpg.file_type, "photo");
  EXPECT_EQ(jpg.size_bytes, 5);
  EXPECT_EQ(texts("SELECT file_type FROM file_index WHERE filename = 'sözleşme.pdf'"),
            std::vector<std::string>{"document"});
  EXPECT_EQ(texts("SELECT file_type FROM file_index WHERE filename = 'notlar'"),
            std::vector<std::string>{"file"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM wedding_folders WHERE accessible = 1 AND last_scan IS NOT NULL"), 1);

  // A second index keeps the ids, drops the files that are gone, and a folder that
  // cannot be reached is reported and keeps its entries.
  const auto ids_before = texts("SELECT id FROM file_index WHERE filename = 'IMG_1.JPG'");
  fs::remove(folder + "/alt/klip.MOV");
  const records::FolderScanResult again = index(id);
  EXPECT_EQ(again.files_found, 3u);
  EXPECT_EQ(texts("SELECT id FROM file_index WHERE filename = 'IMG_1.JPG'"), ids_before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM file_index"), 3);

  fs::rename(folder, archive + "/taşındı");
  const records::FolderScanResult away = index(id);
  EXPECT_EQ(away.files_found, 0u);
  EXPECT_EQ(away.inaccessible_paths, std::vector<std::string>{folder});
  EXPECT_EQ(count("SELECT COUNT(*) FROM file_index"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM wedding_folders WHERE accessible = 0"), 1);
  EXPECT_EQ(status_of(id), "ready");  // partial counts leave the status of the last full pass
}

// A re-index over several write batches: every file keeps its id, a row changed or
// taken over in the database gets the walked values back, a row deleted by hand comes
// back, the vanished files go, and every row carries the time of the latest pass.
TEST_F(FileIndexTest, AReindexAcrossBatchesRefreshesEveryRow) {
  const std::string folder = mkdir("Büyük Düğün");
  for (int i = 0; i < 430; ++i)
    write("Büyük Düğün/" + std::string(i < 215 ? "kart-1/" : "kart-2/alt/") + "DSC_" + std::to_string(i) + ".JPG",
          "1234");
  const std::string id = create_wedding("2024-06-15", "Salon", folder);
  const std::string other = create_wedding("2024-06-16", "Öteki");
  TestClock clock(TimePoint{} + std::chrono::hours(24 * 365 * 54));
  ASSERT_TRUE(index_wedding_files(state, id, clock));
  EXPECT_EQ(count("SELECT COUNT(DISTINCT id) FROM file_index WHERE wedding_id = '" + id + "'"), 430);
  EXPECT_EQ(count("SELECT COUNT(*) FROM file_index WHERE id NOT GLOB "
                  "'[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]-[0-9a-f][0-9a-f][0-9a-f]"
                  "[0-9a-f]-4[0-9a-f][0-9a-f][0-9a-f]-[89ab][0-9a-f][0-9a-f][0-9a-f]-[0-9a-f][0-9a-f][0-9a-f]"
                  "[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]'"),
            0);
  const std::string first_pass = texts("SELECT DISTINCT indexed_at FROM file_index").at(0);
  const auto ids_of = [&](const std::string& where) {
    return texts("SELECT id || ' ' || full_path FROM file_index WHERE " + where + " ORDER BY full_path");
  };
  const auto kept_before = ids_of("full_path NOT GLOB '*/DSC_1.JPG' AND full_path NOT GLOB '*/kart-2/*'");

  const std::string changed = folder + "/kart-1/DSC_7.JPG";
  const std::string taken = folder + "/kart-1/DSC_8.JPG";
  {
    auto guard = state.db->lock();
    ASSERT_TRUE(guard->execute("UPDATE file_index SET filename = 'x', extension = 'mov', size_bytes = 1, "
                               "file_type = 'video' WHERE full_path = ?1",
                               changed));
    ASSERT_TRUE(guard->execute("UPDATE file_index SET wedding_id = ?1 WHERE full_path = ?2", other, taken));
    ASSERT_TRUE(guard->execute("DELETE FROM file_index WHERE full_path = ?1", folder + "/kart-1/DSC_1.JPG"));
  }
  write("Büyük Düğün/kart-1/DSC_9.JPG", "123456789");
  fs::remove_all(folder + "/kart-2");
  clock.advance(std::chrono::hours(1));
  const auto again = index_wedding_files(state, id, clock);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->files_found, 215u);

  EXPECT_EQ(ids_of("full_path NOT GLOB '*/DSC_1.JPG'"), kept_before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM file_index"), 215);
  EXPECT_EQ(count("SELECT COUNT(*) FROM file_index WHERE full_path = '" + folder + "/kart-1/DSC_1.JPG'"), 1);
  EXPECT_EQ(texts("SELECT filename || ' ' || extension || ' ' || size_bytes || ' ' || file_type "
                  "FROM file_index WHERE full_path IN ('" + changed + "', '" + taken + "', '" + folder +
                  "/kart-1/DSC_9.JPG') ORDER BY full_path"),
            (std::vector<std::string>{"DSC_7.JPG jpg 4 photo", "DSC_8.JPG jpg 4 photo",
                                      "DSC_9.JPG jpg 9 photo"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM file_index WHERE wedding_id = '" + id + "'"), 215);
  EXPECT_EQ(texts("SELECT DISTINCT indexed_at FROM file_index"), std::vector<std::string>{now_rfc3339(clock)});
  EXPECT_NE(now_rfc3339(clock), first_pass);
}

// A write that fails ends the pass with the database's message while the walk may still
// be going on; nothing of the failed batch is kept.
TEST_F(FileIndexTest, AFailingWriteEndsThePass) {
  const std::string folder = mkdir("Yetim");
  for (int i = 0; i < 1000; ++i) write("Yetim/k" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".jpg");
  {
    auto guard = state.db->lock();
    ASSERT_TRUE(guard->execute_batch("PRAGMA foreign_keys = OFF"));
    ASSERT_TRUE(
        guard->execute("INSERT INTO wedding_folders (id, wedding_id, path) VALUES ('k', 'yok', ?1)", folder));
    ASSERT_TRUE(guard->execute_batch("PRAGMA foreign_keys = ON"));
  }
  const auto r = index_wedding_files(state, "yok");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "FOREIGN KEY constraint failed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM file_index"), 0);
}

TEST_F(FileIndexTest, AWeddingWithoutFoldersGivesZeroCounts) {
  const std::string id = create_wedding("2024-06-15", "Salon");
  const records::FolderScanResult r = index(id);
  EXPECT_EQ(r.files_found + r.photos + r.videos + r.total_bytes, 0u);
  EXPECT_TRUE(r.inaccessible_paths.empty());
  EXPECT_EQ(index("yok").wedding_id, "yok");
}

// A folder of another wedding nested inside belongs to that wedding alone, and a root
// reached through a link is compared in its resolved form.
TEST_F(FileIndexTest, NestedFoldersAndLinkedPathsBelongWhereTheyLie) {
  const std::string real = mkdir("gerçek");
  const std::string link = archive + "/bağlantı";
  fs::create_directory_symlink(real, link);
  write("gerçek/Büyük/a.jpg");
  write("gerçek/Büyük/Küçük/b.jpg");
  write("gerçek/Büyükler/c.jpg");
  const std::string big = create_wedding("2024-01-01", "Büyük", link + "/Büyük");
  const std::string small = create_wedding("2024-01-02", "Küçük", real + "/Büyük/Küçük");
  const std::string neighbour = create_wedding("2024-01-03", "Komşu", real + "/Büyükler");

  EXPECT_EQ(index(big).files_found, 1u);
  EXPECT_EQ(index(small).files_found, 1u);
  EXPECT_EQ(index(neighbour).files_found, 1u);
  EXPECT_EQ(listed_names(big), std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(listed_names(small), std::vector<std::string>{"b.jpg"});
  EXPECT_EQ(listed_names(neighbour), std::vector<std::string>{"c.jpg"});

  // An entry of the big wedding that lies in the small one's folder is not listed.
  {
    auto guard = state.db->lock();
    ASSERT_TRUE(guard->execute("UPDATE file_index SET wedding_id = ?1 WHERE filename = 'b.jpg'", big));
  }
  EXPECT_EQ(listed_names(big), std::vector<std::string>{"a.jpg"});
}

TEST_F(FileIndexTest, DeleteAndRestoreAnEntry) {
  const std::string folder = mkdir("Proje");
  write("Proje/a.jpg", "aaaa");
  write("Proje/b.jpg", "bb");
  const std::string id = create_wedding("2024-01-01", "Proje", folder);
  index(id);
  const auto entries = listed(id);
  ASSERT_EQ(entries.size(), 2u);

  auto guard = state.db->lock();
  ASSERT_TRUE(remove_file_index_entry(guard.conn(), entries[0].id));
  EXPECT_EQ(wedding::fetch_wedding(guard.conn(), id)->status, "ready");
  ASSERT_TRUE(remove_file_index_entry(guard.conn(), entries[1].id));
  EXPECT_EQ(wedding::fetch_wedding(guard.conn(), id)->status, "indexed");
  EXPECT_EQ(remove_file_index_entry(guard.conn(), entries[1].id).error().message, "Dosya kaydı bulunamadı");

  // Restored as listed, with the size read from the file.
  records::FileIndexEntry restored = entries[0];
  restored.size_bytes = 999;
  ASSERT_TRUE(restore_file_index_entry(guard.conn(), restored));
  auto back = list_file_index(guard.conn(), id);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ(back->front().id, entries[0].id);
  EXPECT_EQ(back->front().size_bytes, 4);
  EXPECT_EQ(wedding::fetch_wedding(guard.conn(), id)->status, "ready");

  // Only an existing file inside the wedding's own folders is taken back.
  const std::string elsewhere = write("başka/gizli.txt", "s");
  for (const std::string& path : {elsewhere, folder + "/yok.jpg", folder, folder + "/../başka/gizli.txt"}) {
    records::FileIndexEntry bad = entries[1];
    bad.full_path = path;
    EXPECT_EQ(restore_file_index_entry(guard.conn(), bad).error().message,
              "Dosya projenin klasörlerinde bulunamadı")
        << path;
  }
  records::FileIndexEntry foreign = entries[1];
  foreign.wedding_id = "yok";
  EXPECT_FALSE(restore_file_index_entry(guard.conn(), foreign));
  EXPECT_EQ(guard
                ->query_row("SELECT COUNT(*) FROM file_index",
                            [](const db::Statement& r) { return r.column_i64(0); })
                .value(),
            1);
}

TEST_F(FileIndexTest, RemovingAFolderTakesItsFilesAlong) {
  const std::string a = mkdir("A");
  const std::string b = mkdir("A/B");
  const std::string c = mkdir("C");
  write("A/kök.jpg");
  write("A/B/iç.jpg");
  write("C/öteki.jpg");
  const std::string id = create_wedding("2024-01-01", "Salon", a);
  std::string folder_c;
  {
    auto guard = state.db->lock();
    ASSERT_TRUE(wedding::insert_wedding_folder(guard.conn(), id, b, "B"));
    folder_c = wedding::insert_wedding_folder(guard.conn(), id, c, "C")->id;
  }
  index(id);
  ASSERT_EQ(count("SELECT COUNT(*) FROM file_index"), 3);

  // Removing A keeps the file of B, which is still attached.
  const std::string folder_a = texts("SELECT id FROM wedding_folders WHERE path = '" + a + "'").at(0);
  {
    auto guard = state.db->lock();
    ASSERT_TRUE(remove_wedding_folder_with_files(guard.conn(), folder_a));
    ASSERT_TRUE(remove_wedding_folder_with_files(guard.conn(), folder_c));
    ASSERT_TRUE(remove_wedding_folder_with_files(guard.conn(), "yok"));
  }
  EXPECT_EQ(texts("SELECT filename FROM file_index"), std::vector<std::string>{"iç.jpg"});
  EXPECT_EQ(texts("SELECT path FROM wedding_folders"), std::vector<std::string>{b});
}

}  // namespace
}  // namespace velmora::scanner
