// The assistant's store on a real database: pruning, history order, active thread,
// and the migration of messages written before threads existed.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ai/store.hpp"
#include "assistant_db.hpp"
#include "db/database.hpp"
#include "db/db_handle.hpp"
#include "db/settings.hpp"
#include "db/test_support.hpp"

namespace velmora::ai {
namespace {

// Runs the assistant's store functions on the database of the base fixture and checks them through
// their results and through plain SQL counts. The tests cover the limits on threads and messages,
// the setting that names the active thread, and the move of messages without a thread into one.
// The clock stands still until a test advances it, so rows written in a row share a timestamp and
// their order cannot rest on time alone.
class AssistantStore : public AssistantDb {
 protected:
  TestClock frozen{TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 6 / 1)), std::chrono::hours(3)};
};

TEST_F(AssistantStore, ThreadsAndMessagesArePruned) {
  std::string first, second;
  // 101 threads are one more than the store keeps, so creating the last one pushes out the oldest.
  for (int i = 0; i < 101; ++i) {
    auto t = create_assistant_thread(state, "Konu " + std::to_string(i), frozen);
    ASSERT_TRUE(t);
    if (i == 0) first = t->id;
    if (i == 1) second = t->id;
    // The one message goes to the thread that will be pruned; a count of zero below then proves it
    // was removed with its thread.
    if (i == 0) {
      ASSERT_TRUE(append_assistant_message(state, t->id, "user", "eski", frozen));
    }
    // A second between threads gives each its own time, so there is no doubt which is the oldest.
    frozen.advance(std::chrono::seconds(1));
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM assistant_threads"), 100);
  EXPECT_EQ(count("SELECT COUNT(*) FROM assistant_threads WHERE id = '" + first + "'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM assistant_messages"), 0);  // the pruned thread's message went too

  // 201 messages at the same instant: the limit of 200 drops "0" and leaves "1" to "200".
  for (int i = 0; i < 201; ++i) ASSERT_TRUE(append_assistant_message(state, second, "user", std::to_string(i), frozen));
  EXPECT_EQ(count("SELECT COUNT(*) FROM assistant_messages"), 200);
  // A limit of 100 takes the newest hundred but returns them oldest first, from "101" to "200".
  auto history = load_thread_history(state, second, 100);
  ASSERT_TRUE(history && history->size() == 100);
  EXPECT_EQ(history->front().second, "101");  // a frozen clock still keeps the order
  EXPECT_EQ(history->back().second, "200");
  EXPECT_EQ(append_assistant_message(state, "yok", "user", "x").error().message, "Sohbet bulunamadı");
  EXPECT_EQ(activate_assistant_thread(state, "yok").error().message, "Sohbet bulunamadı");
  // Unlike appending and activating, deleting a thread that does not exist counts as success.
  EXPECT_TRUE(delete_assistant_thread(state, "yok"));
}

TEST_F(AssistantStore, TheActiveThread) {
  auto a = create_assistant_thread(state, "", frozen);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->title, "Yeni sohbet");
  // Creating a thread also makes it the active one, and deleting it clears that again.
  EXPECT_EQ(*get_active_assistant_thread_id(state), a->id);
  ASSERT_TRUE(delete_assistant_thread(state, a->id));
  EXPECT_EQ(*get_active_assistant_thread_id(state), std::nullopt);
  {
    // The inner block releases the database before the store calls below use the same handle.
    auto guard = db->lock();
    // A setting of blanks must read as no active thread, not as an id.
    ASSERT_TRUE(db::set_setting(*guard, "assistant_active_thread_id", "   "));
  }
  EXPECT_EQ(*get_active_assistant_thread_id(state), std::nullopt);
  // With no active thread, this call has to create one.
  auto created = get_or_create_active_thread(state, frozen);
  ASSERT_TRUE(created);
  ASSERT_TRUE(auto_title_thread(state, *created, "Bana son 3 ayın raporunu hazırla", frozen));
  EXPECT_EQ(list_assistant_threads(state, 1)->front().title, "Bana son 3 ayın raporunu hazırla");
  ASSERT_TRUE(clear_all_assistant_threads(state));
  EXPECT_EQ(count("SELECT COUNT(*) FROM assistant_threads"), 0);
}

TEST_F(AssistantStore, LegacyMessagesMoveIntoOneThread) {
  const auto file = dir.path / "legacy.db";
  // The old table has no thread column. The assistant's greeting comes first and the question has
  // two lines, so the title "Eski soru" shows that the first user message is used, and of it the
  // first line.
  const std::string batch =
      "CREATE TABLE assistant_messages (id TEXT PRIMARY KEY, role TEXT NOT NULL, content TEXT NOT NULL,"
      " created_at TEXT NOT NULL);"
      "INSERT INTO assistant_messages VALUES ('1', 'assistant', 'Merhaba', '2025-01-01T00:00:00+00:00');"
      "INSERT INTO assistant_messages VALUES ('2', 'user', 'Eski soru\nikinci satır', '2025-01-01T00:00:01+00:00');";
  // A separate program writes the file, so the store meets the old table when it opens it. The
  // batch stands in double quotes for the shell and must not contain a double quote, a dollar sign
  // or a backtick.
  ASSERT_EQ(std::system(("sqlite3 '" + file.string() + "' \"" + batch + "\"").c_str()), 0);
  auto conn = db::open_database(file);
  ASSERT_TRUE(conn) << conn.error().message;
  AppState legacy{.db = std::make_shared<db::DbHandle>(std::move(*conn))};
  auto threads = list_assistant_threads(legacy, 100);
  ASSERT_TRUE(threads && threads->size() == 1);
  EXPECT_EQ(threads->front().title, "Eski soru");
  EXPECT_EQ(threads->front().message_count, 2u);
}

TEST_F(AssistantStore, AFailedMigrationLeavesNoThreadBehind) {
  // These rows have no thread yet. The trigger aborts each update of a message, so the move fails
  // when it tries to assign them.
  sql("INSERT INTO assistant_messages (id, role, content, created_at) VALUES"
      " ('1', 'user', 'Eski soru', '2025-01-01T00:00:00+00:00'),"
      " ('2', 'assistant', 'Eski yanıt', '2025-01-01T00:00:01+00:00');"
      "CREATE TRIGGER stop_move BEFORE UPDATE ON assistant_messages BEGIN SELECT RAISE(ABORT, 'durdu'); END;");
  // Listing is what starts the move. The second call shows that a failed attempt is tried again
  // and fails the same way, without piling up threads.
  EXPECT_FALSE(list_assistant_threads(state, 100));
  EXPECT_FALSE(list_assistant_threads(state, 100));
  // Creating the thread and moving the messages must succeed or be undone together.
  EXPECT_EQ(count("SELECT COUNT(*) FROM assistant_threads"), 0);
  sql("DROP TRIGGER stop_move");
  // With the trigger gone, the same call completes the move, and no message was lost in the failed
  // attempts.
  auto threads = list_assistant_threads(state, 100);
  ASSERT_TRUE(threads && threads->size() == 1);
  EXPECT_EQ(threads->front().title, "Eski soru");
  EXPECT_EQ(threads->front().message_count, 2u);
}

}  // namespace
}  // namespace velmora::ai
