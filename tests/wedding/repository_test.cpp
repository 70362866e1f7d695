#include <gtest/gtest.h>

#include <filesystem>

#include "wedding/fixture.hpp"
#include "wedding/folders.hpp"
#include "wedding/repository.hpp"

namespace velmora::wedding {
namespace {

using std::nullopt;
using Repository = testing::Register;

TEST_F(Repository, ANewWeddingReadsBackPendingWithZeroFigures) {
  CreateWeddingInput in = input("2026-06-24", "Grand Hotel");
  in.email_primary = "  Cift@Example.COM ";
  in.phone_secondary = "0532 111 22 33";
  const Wedding w = create(in);
  EXPECT_EQ(w.id.size(), 36u);
  EXPECT_EQ(w.status, "pending");
  EXPECT_EQ(w.created_at, "2026-05-01T10:00:00+00:00");
  EXPECT_EQ(w.created_at, w.updated_at);
  EXPECT_EQ(w.file_count, 0);
  EXPECT_EQ(w.photo_count, 0);
  EXPECT_EQ(w.video_count, 0);
  EXPECT_EQ(w.total_size_bytes, 0);
  EXPECT_EQ(w.email_primary, "  Cift@Example.COM ");  // stored exactly as given
  EXPECT_EQ(w.phone_primary, "+905321234567");
  EXPECT_EQ(w.phone_secondary, "+905321112233");
  EXPECT_EQ(w.hall, nullopt);
  auto again = fetch_wedding(conn, w.id);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, w);
}

TEST_F(Repository, FiguresCountPhotosVideosAndSizes) {
  const Wedding w = create("2026-06-24", "Grand Hotel");
  add_file(w.id, "/p/1.jpg", "photo", 10);
  add_file(w.id, "/p/2.mp4", "video", 20);
  add_file(w.id, "/p/3.pdf", "document", nullopt);
  auto read = fetch_wedding(conn, w.id);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->file_count, 3);
  EXPECT_EQ(read->photo_count, 1);
  EXPECT_EQ(read->video_count, 1);
  EXPECT_EQ(read->total_size_bytes, 30);
}

// The figures are kept beside the index, not counted from it: every way a row changes
// must reach them, and the list and the single read must agree with a count of the rows.
TEST_F(Repository, FiguresFollowEveryChangeOfTheIndex) {
  const Wedding a = create("2026-06-24", "Grand Hotel");
  const Wedding b = create("2026-06-25", "Kristal Bahçe");
  const auto figures_of = [&](const std::string& id) {
    std::vector<std::int64_t> out;
    const auto list = query_weddings(conn);
    for (const Wedding& w : *list)
      if (w.id == id) out = {*w.file_count, *w.photo_count, *w.video_count, *w.total_size_bytes};
    auto one = fetch_wedding(conn, id);
    EXPECT_EQ(out, (std::vector<std::int64_t>{*one->file_count, *one->photo_count, *one->video_count,
                                              *one->total_size_bytes}));
    const std::string where = " FROM file_index WHERE wedding_id = '" + id + "'";
    EXPECT_EQ(out, (std::vector<std::int64_t>{count("SELECT COUNT(*)" + where),
                                              count("SELECT COUNT(*)" + where + " AND file_type = 'photo'"),
                                              count("SELECT COUNT(*)" + where + " AND file_type = 'video'"),
                                              count("SELECT COALESCE(SUM(size_bytes), 0)" + where)}));
    return out;
  };
  using F = std::vector<std::int64_t>;
  add_file(a.id, "/p/1.jpg", "photo", 10);
  add_file(a.id, "/p/2.mp4", "video", 20);
  add_file(a.id, "/p/3.pdf", "document", nullopt);
  EXPECT_EQ(figures_of(a.id), (F{3, 1, 1, 30}));
  // The indexer's upsert: the same path found again, larger and as a video.
  sql("INSERT INTO file_index (id, wedding_id, full_path, size_bytes, file_type) VALUES ('x', ?1, '/p/1.jpg', 15, "
      "'video') ON CONFLICT(full_path) DO UPDATE SET size_bytes = excluded.size_bytes, file_type = "
      "excluded.file_type",
      a.id);
  EXPECT_EQ(figures_of(a.id), (F{3, 0, 2, 35}));
  // A shared folder indexed by the other wedding: the row goes over to it.
  sql("UPDATE file_index SET wedding_id = ?1 WHERE full_path = '/p/2.mp4'", b.id);
  EXPECT_EQ(figures_of(a.id), (F{2, 0, 1, 15}));
  EXPECT_EQ(figures_of(b.id), (F{1, 0, 1, 20}));
  sql("UPDATE file_index SET indexed_at = '2026-06-01T00:00:00+00:00'");  // a re-index of unchanged files
  sql("DELETE FROM file_index WHERE full_path = '/p/3.pdf'");
  EXPECT_EQ(figures_of(a.id), (F{1, 0, 1, 15}));
  ASSERT_TRUE(delete_wedding_cascade(conn, b.id));
  EXPECT_EQ(count("SELECT COUNT(*) FROM file_index_figures WHERE wedding_id = '" + b.id + "'"), 0);
  EXPECT_EQ(figures_of(a.id), (F{1, 0, 1, 15}));
}

// The file rows of a wedding go a slice at a time, and only that wedding's.
TEST_F(Repository, FileRowsAreDeletedInSlicesOfOneWeddingOnly) {
  const Wedding a = create("2026-06-24", "Grand Hotel");
  const Wedding b = create("2026-06-25", "Kristal Bahçe");
  for (int i = 0; i < 5; ++i) add_file(a.id, "/a/" + std::to_string(i) + ".jpg", "photo", 1);
  add_file(b.id, "/b/0.jpg", "photo", 1);
  db::DbHandle handle(std::move(conn));
  ASSERT_TRUE(delete_wedding_files_in_slices(handle, a.id, 2));
  auto guard = handle.lock();
  EXPECT_EQ(*fetch_wedding(*guard, a.id)->file_count, 0);
  EXPECT_EQ(*fetch_wedding(*guard, b.id)->file_count, 1);
  conn = std::move(guard.conn());
}

// A database written before the figures were kept gets them from its index when opened.
TEST(FileFigures, AnOlderDatabaseGetsItsFiguresOnOpen) {
  velmora::test::TempDir dir;
  const auto file = dir.path / "velmora.db";
  {
    auto conn = db::open_database(file);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->execute_batch(
        "INSERT INTO weddings (id, date, venue, email_primary, phone_primary, status, created_at, updated_at) "
        "VALUES ('w', '2026-06-24', 'Salon', 'a@b.c', '+900000000000', 'ready', '2026-05-01T10:00:00+00:00', "
        "'2026-05-01T10:00:00+00:00'), ('v', '2026-06-25', 'Bahçe', 'a@b.c', '+900000000000', 'pending', "
        "'2026-05-01T10:00:00+00:00', '2026-05-01T10:00:00+00:00');"
        "INSERT INTO file_index (id, wedding_id, full_path, size_bytes, file_type) VALUES "
        "('1', 'w', '/a.jpg', 5, 'photo'), ('2', 'w', '/b.mov', 7, 'video');"
        "DROP TRIGGER file_index_figures_insert; DROP TRIGGER file_index_figures_delete;"
        "DROP TRIGGER file_index_figures_update; DROP TRIGGER file_index_figures_wedding_delete;"
        "DROP TRIGGER file_index_figures_wedding_insert;"
        "DROP TABLE file_index_figures;"));
  }
  auto conn = db::open_database(file);
  ASSERT_TRUE(conn);
  // The wedding that had no files yet counts the ones indexed from now on.
  ASSERT_TRUE(conn->execute_batch("INSERT INTO file_index (id, wedding_id, full_path, size_bytes, file_type) VALUES "
                                  "('3', 'v', '/c.jpg', 3, 'photo')"));
  const auto figures = [&](const char* id) {
    auto w = fetch_wedding(*conn, id);
    EXPECT_TRUE(w) << w.error().message;
    return std::vector<std::int64_t>({*w->file_count, *w->photo_count, *w->video_count, *w->total_size_bytes});
  };
  EXPECT_EQ(figures("w"), std::vector<std::int64_t>({2, 1, 1, 12}));
  EXPECT_EQ(figures("v"), std::vector<std::int64_t>({1, 1, 0, 3}));
}

TEST_F(Repository, ListsNewestDateFirstWithTheExactStatusFilter) {
  const Wedding a = create("2025-06-01", "A");
  const Wedding b = create("2024-12-31", "B");
  const Wedding c = create("2025-01-15", "C");
  ASSERT_TRUE(set_wedding_status(conn, c.id, "ready", clock));
  auto all = query_weddings(conn);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].id, a.id);
  EXPECT_EQ((*all)[1].id, c.id);
  EXPECT_EQ((*all)[2].id, b.id);
  struct Case {
    std::string status;
    std::size_t expected;
  } cases[] = {{"ready", 1}, {"Ready", 0}, {"pending", 2}, {"unknown", 0}};
  for (const auto& k : cases) {
    auto list = query_weddings(conn, k.status);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), k.expected) << k.status;
  }
  auto ready = query_weddings(conn, std::string("ready"));
  EXPECT_EQ(ready->front().status, "ready");
}

TEST_F(Repository, AnEmptyRegisterListsNothing) {
  auto all = query_weddings(conn);
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->empty());
}

TEST_F(Repository, TheFirstFolderTakesTheDefaultLabel) {
  struct Case {
    std::optional<std::string> path, label;
    std::vector<std::optional<std::string>> labels;
  } cases[] = {
      {"/nowhere/a", nullopt, {"Ana klasör"}},
      {"/nowhere/b", "", {""}},
      {"/nowhere/c", "Kına", {"Kına"}},
      {nullopt, "Kına", {}},
  };
  for (const auto& c : cases) {
    CreateWeddingInput in = input("2026-06-24", "Grand Hotel");
    in.folder_path = c.path;
    in.folder_label = c.label;
    const Wedding w = create(in);
    auto folders = list_wedding_folders(conn, w.id);
    ASSERT_TRUE(folders);
    std::vector<std::optional<std::string>> labels;
    for (const auto& f : *folders) labels.push_back(f.label);
    EXPECT_EQ(labels, c.labels) << c.path.value_or("(no path)");
  }
}

TEST_F(Repository, AFailingFolderInsertLeavesNoWeddingBehind) {
  // A folder insert that fails with the database's own message: the wedding row of the
  // same call is rolled back, so a retry cannot store a duplicate.
  add_file(create("2026-01-01", "X").id, "/taken", "photo", 1);
  sql("CREATE TRIGGER clash AFTER INSERT ON wedding_folders BEGIN "
      "INSERT INTO file_index (id, wedding_id, full_path) VALUES ('dup', NEW.wedding_id, '/taken'); END");
  CreateWeddingInput in = input("2026-06-24", "Grand Hotel");
  in.folder_path = "/nowhere";
  auto w = create_wedding_record(conn, in, clock);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message, "UNIQUE constraint failed: file_index.full_path");
  EXPECT_EQ(count("SELECT COUNT(*) FROM weddings"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM wedding_folders"), 0);
}

TEST_F(Repository, UpdateOverwritesEveryFieldAndNormalisesBothPhones) {
  const Wedding w = create("2026-06-24", "Grand Hotel", "A Salonu", "Nazlı", "Mehmet");
  clock.advance(std::chrono::seconds(5));
  Wedding changed = w;
  changed.hall = nullopt;  // an absent field clears its column
  changed.venue = "Kristal Bahçe";
  changed.phone_primary = "0532 111 22 33";
  changed.phone_secondary = "0532 111 22 33";
  changed.status = "delivered";
  changed.created_at = "ignored";
  changed.file_count = 99;
  auto stored = update_wedding_record(conn, changed, clock);
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(stored->hall, nullopt);
  EXPECT_EQ(stored->venue, "Kristal Bahçe");
  EXPECT_EQ(stored->phone_primary, "+905321112233");
  EXPECT_EQ(stored->phone_secondary, "+905321112233");
  EXPECT_EQ(stored->status, "delivered");
  EXPECT_EQ(stored->created_at, w.created_at);
  EXPECT_EQ(stored->updated_at, "2026-05-01T10:00:05.001+00:00");
  EXPECT_EQ(stored->file_count, 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM weddings WHERE hall IS NULL"), 1);
}

TEST_F(Repository, UnknownIds) {
  Wedding ghost = create("2026-06-24", "Grand Hotel");
  ghost.id = "no-such-id";
  auto fetched = fetch_wedding(conn, "no-such-id");
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().message, "Query returned no rows");
  auto updated = update_wedding_record(conn, ghost, clock);
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().message, "Query returned no rows");
  EXPECT_TRUE(delete_wedding_cascade(conn, "no-such-id"));
  EXPECT_TRUE(set_wedding_status(conn, "no-such-id", "ready", clock));
  EXPECT_EQ(count("SELECT COUNT(*) FROM weddings"), 1);
}

TEST_F(Repository, ARowWithoutStatusFailsTheWholeList) {
  create("2026-06-24", "Grand Hotel");
  sql("INSERT INTO weddings (id, date, venue, email_primary, phone_primary, status, created_at, updated_at)"
      " VALUES ('bad', '2026-01-01', 'V', 'e', 'p', NULL, 'c', 'u')");
  auto all = query_weddings(conn);
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().message, "Invalid column type Null at index: 11, name: status");
  auto one = fetch_wedding(conn, "bad");
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().message, "Invalid column type Null at index: 11, name: status");
}

class Cascade : public Repository {
 protected:
  void SetUp() override {
    doomed = create("2026-06-24", "Grand Hotel");
    kept = create("2026-06-25", "Kristal Bahçe");
    for (const Wedding* w : {&doomed, &kept}) {
      add_file(w->id, "/" + w->id + "/1.jpg", "photo", 1);
      ASSERT_TRUE(insert_wedding_folder(conn, w->id, "/" + w->id, "Ana klasör"));
      add_session(w->id + "-s1", w->id, 3);
      add_session(w->id + "-s2", w->id, 2);
      add_delivery(w->id + "-d", w->id);
      sql("INSERT INTO activity_log (id, wedding_id, event_type, message, created_at) VALUES (?1, ?2, 'delivery_sent', 'm', 'c')",
          w->id + "-act", w->id);
      sql("INSERT INTO audit_log (id, action, wedding_id, details, created_at) VALUES (?1, 'delivery.send', ?2, 'd', 'c')",
          w->id + "-aud", w->id);
    }
  }

  std::int64_t rows_of(const std::string& id) {
    return count("SELECT (SELECT COUNT(*) FROM file_index WHERE wedding_id = '" + id +
                 "') + (SELECT COUNT(*) FROM wedding_folders WHERE wedding_id = '" + id +
                 "') + (SELECT COUNT(*) FROM message_sessions WHERE wedding_id = '" + id +
                 "') + (SELECT COUNT(*) FROM messages WHERE session_id LIKE '" + id +
                 "-s%') + (SELECT COUNT(*) FROM deliveries WHERE wedding_id = '" + id +
                 "') + (SELECT COUNT(*) FROM weddings WHERE id = '" + id + "')");
  }

  Wedding doomed, kept;
};

TEST_F(Cascade, RemovesEverythingThatHangsOnTheWedding) {
  ASSERT_TRUE(delete_wedding_cascade(conn, doomed.id));
  EXPECT_EQ(rows_of(doomed.id), 0);
  EXPECT_EQ(rows_of(kept.id), 1 + 1 + 2 + 5 + 1 + 1);
  // The activity entry loses its wedding; the audit entry keeps it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM activity_log WHERE id = '" + doomed.id + "-act' AND wedding_id IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE wedding_id = '" + doomed.id + "'"), 1);
}

TEST_F(Cascade, AFailurePartWayLeavesTheWeddingWhole) {
  const std::int64_t before = rows_of(doomed.id);
  sql("CREATE TRIGGER refuse BEFORE DELETE ON deliveries BEGIN SELECT RAISE(ABORT, 'teslimat silinemez'); END");
  auto deleted = delete_wedding_cascade(conn, doomed.id);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message, "teslimat silinemez");
  EXPECT_EQ(rows_of(doomed.id), before);
  sql("DROP TRIGGER refuse");
  EXPECT_TRUE(delete_wedding_cascade(conn, doomed.id));
  EXPECT_EQ(rows_of(doomed.id), 0);
}

TEST_F(Repository, Folders) {
  const Wedding w = create("2026-06-24", "Grand Hotel");
  const std::string here = std::filesystem::temp_directory_path().string();
  auto missing = insert_wedding_folder(conn, w.id, "/nowhere/at/all", "Ana klasör");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->accessible);
  EXPECT_EQ(missing->last_scan, nullopt);
  auto present = insert_wedding_folder(conn, w.id, here, "Yedek");
  ASSERT_TRUE(present);
  EXPECT_TRUE(present->accessible);
  auto twice = insert_wedding_folder(conn, w.id, here, "Yedek");
  ASSERT_TRUE(twice);
  EXPECT_NE(twice->id, present->id);
  auto listed = list_wedding_folders(conn, w.id);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0], *missing);  // in the order they were added
  EXPECT_EQ((*listed)[2], *twice);
  sql("UPDATE wedding_folders SET accessible = 2 WHERE id = ?1", missing->id);
  EXPECT_TRUE(list_wedding_folders(conn, w.id)->front().accessible);
  EXPECT_TRUE(list_wedding_folders(conn, "no-such-id")->empty());
  auto orphan = insert_wedding_folder(conn, "no-such-id", here, "x");
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().message, "FOREIGN KEY constraint failed");
}

}  // namespace
}  // namespace velmora::wedding
