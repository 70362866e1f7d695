#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <map>

#include "db/database.hpp"
#include "db/test_support.hpp"

namespace fs = std::filesystem;
using velmora::db::Connection;
using velmora::db::Statement;
using velmora::test::TempDatabase;
using velmora::test::TempDir;

namespace {

std::vector<std::string> strings(Connection& conn, std::string_view sql) {
  auto rows = conn.query_all(sql, [](const Statement& r) { return r.column_text(0); });
  EXPECT_TRUE(rows) << rows.error().message;
  return rows.value_or(std::vector<std::string>{});
}

std::vector<std::string> columns(Connection& conn, const std::string& table) {
  return strings(conn, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
}

std::string schema_dump(Connection& conn) {
  std::string out;
  for (const auto& sql : strings(conn, "SELECT type || ' ' || name || ': ' || coalesce(sql, '') "
                                       "FROM sqlite_master ORDER BY type, name"))
    out += sql + "\n";
  return out;
}

unsigned mode_of(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

std::int64_t count(Connection& conn, std::string_view sql) {
  return *conn.query_row(sql, [](const Statement& r) { return r.column_i64(0); });
}

const std::map<std::string, std::vector<std::string>> kColumns = {
    {"weddings", {"id", "date", "time", "venue", "bride_name", "groom_name", "email_primary",
                  "phone_primary", "email_secondary", "phone_secondary", "status", "created_at",
                  "updated_at", "hall"}},
    {"wedding_folders", {"id", "wedding_id", "path", "label", "last_scan", "accessible", "origin"}},
    {"file_index", {"id", "wedding_id", "full_path", "filename", "extension", "size_bytes",
                    "file_type", "indexed_at"}},
    {"file_index_figures", {"wedding_id", "file_count", "photo_count", "video_count", "total_size_bytes"}},
    {"message_sessions", {"id", "channel", "sender_id", "wedding_id", "state", "otp_hash",
                          "otp_expires", "attempt_count", "blocked_until", "created_at", "updated_at"}},
    {"messages", {"id", "session_id", "direction", "content", "created_at", "send_pending", "send_to"}},
    {"deliveries", {"id", "wedding_id", "session_id", "channel", "file_count", "zip_size", "zip_path",
                    "link_url", "status", "error_msg", "created_at", "completed_at",
                    "download_filename", "downloaded_at", "download_count", "link_expires_at",
                    "reminder_sent_at", "selected_file_ids", "email_sent_at", "email_error",
                    "packaging", "email_sending_at"}},
    {"watched_roots", {"id", "path", "added_at"}},
    {"settings", {"key", "value"}},
    {"stranger_code_mails", {"id", "wedding_id", "session_id", "sent_at"}},
    {"processed_mail_ids", {"message_id", "processed_at"}},
    {"activity_log", {"id", "wedding_id", "delivery_id", "event_type", "message", "created_at"}},
    {"audit_log", {"id", "actor", "action", "wedding_id", "resource_id", "details", "created_at"}},
    {"assistant_messages", {"id", "role", "content", "created_at", "thread_id"}},
    {"assistant_memory", {"id", "question", "answer", "keywords", "created_at"}},
    {"assistant_threads", {"id", "title", "created_at", "updated_at"}},
};

const std::vector<std::string> kIndexes = {
    "idx_activity_log_created", "idx_activity_log_wedding", "idx_assistant_memory_created",
    "idx_assistant_messages_created", "idx_assistant_messages_thread", "idx_assistant_threads_updated", "idx_audit_log_created",
    "idx_deliveries_wedding", "idx_file_index_wedding", "idx_message_sessions_sender",
    "idx_message_sessions_sender_folded", "idx_message_sessions_wedding", "idx_messages_send_pending",
    "idx_messages_session", "idx_stranger_code_mails_wedding",
    "idx_wedding_folders_path", "idx_wedding_folders_wedding", "idx_weddings_date", "idx_weddings_email_primary_folded",
    "idx_weddings_email_secondary_folded", "idx_weddings_venue",
};

void expect_full_schema(Connection& conn) {
  std::vector<std::string> tables;
  for (const auto& [table, cols] : kColumns) {
    tables.push_back(table);
    EXPECT_EQ(columns(conn, table), cols) << table;
  }
  EXPECT_EQ(strings(conn, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"), tables);
  EXPECT_EQ(strings(conn, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                          "ORDER BY name"),
            kIndexes);
}

}  // namespace

TEST(Schema, NewFileHasEveryTableColumnAndIndex) {
  TempDatabase db;
  expect_full_schema(db.conn);
  EXPECT_EQ(strings(db.conn, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_EQ(count(db.conn, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(count(db.conn, "PRAGMA busy_timeout"), 5000);
  // The lookups that deleting a wedding follows use the indexes.
  auto plan = *db.conn.query_all("EXPLAIN QUERY PLAN SELECT 1 FROM messages WHERE session_id = 'x'",
                                 [](const Statement& r) { return r.column_text(3); });
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_NE(plan[0].find("idx_messages_session"), std::string::npos) << plan[0];
}

TEST(Schema, OpeningAgainAndRerunningChangesNothing) {
  TempDir dir;
  const fs::path file = dir.path / "velmora.db";
  std::string first;
  {
    auto conn = velmora::db::open_database(file);
    ASSERT_TRUE(conn);
    first = schema_dump(*conn);
  }
  auto conn = velmora::db::open_database(file);
  ASSERT_TRUE(conn);
  EXPECT_EQ(schema_dump(*conn), first);
  ASSERT_TRUE(velmora::db::create_schema(*conn));
  EXPECT_EQ(schema_dump(*conn), first);
}

TEST(Schema, OldLayoutIsBroughtUpToDate) {
  TempDir dir;
  const fs::path file = dir.path / "velmora.db";
  {
    // A file of an early version: no hall, deliveries without the nine later columns, no
    // logs, no assistant tables.
    auto old = Connection::open(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(old);
    ASSERT_TRUE(old->execute_batch(R"(
        CREATE TABLE weddings (id TEXT PRIMARY KEY, date TEXT NOT NULL, time TEXT,
            venue TEXT NOT NULL, bride_name TEXT, groom_name TEXT, email_primary TEXT NOT NULL,
            phone_primary TEXT NOT NULL, email_secondary TEXT, phone_secondary TEXT,
            status TEXT DEFAULT 'pending', created_at TEXT, updated_at TEXT);
        CREATE TABLE deliveries (id TEXT PRIMARY KEY,
            wedding_id TEXT NOT NULL REFERENCES weddings(id), session_id TEXT, channel TEXT,
            file_count INTEGER, zip_size INTEGER, zip_path TEXT, link_url TEXT,
            status TEXT DEFAULT 'queued', error_msg TEXT, created_at TEXT, completed_at TEXT);
        CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
        INSERT INTO weddings (id, date, venue, email_primary, phone_primary)
            VALUES ('w1', '2023-06-10', 'Kır Bahçesi', 'a@b.c', '+905551112233');
        INSERT INTO deliveries (id, wedding_id, status) VALUES ('d1', 'w1', 'sent');
        INSERT INTO settings VALUES ('smtp_host', 'mail.example.com');)"));
  }
  auto conn = velmora::db::open_database(file);
  ASSERT_TRUE(conn) << conn.error().message;
  expect_full_schema(*conn);
  auto row = conn->query_row(
      "SELECT hall IS NULL, packaging, download_count, downloaded_at IS NULL "
      "FROM weddings JOIN deliveries ON deliveries.wedding_id = weddings.id",
      [](const Statement& r) -> velmora::Result<std::string> {
        return std::to_string(*r.column_i64(0)) + " " + *r.column_text(1) + " " +
               std::to_string(*r.column_i64(2)) + " " + std::to_string(*r.column_i64(3));
      });
  ASSERT_TRUE(row) << row.error().message;
  EXPECT_EQ(*row, "1 zip 0 1");
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM settings WHERE value = 'mail.example.com'"), 1);
}

TEST(Schema, KeysAndConstraints) {
  TempDatabase db;
  Connection& c = db.conn;
  ASSERT_TRUE(c.execute_batch(R"(
      INSERT INTO weddings (id, date, venue, email_primary, phone_primary)
          VALUES ('w1', '2024-06-01', 'Salon', 'a@b.c', '+905550000000'),
                 ('w2', '2024-06-02', 'Bahçe', 'd@e.f', '+905550000001');
      INSERT INTO wedding_folders (id, wedding_id, path) VALUES ('f1', 'w1', '/foto/w1');
      INSERT INTO file_index (id, wedding_id, full_path) VALUES ('i1', 'w1', '/foto/w1/a.jpg');
      INSERT INTO activity_log (id, wedding_id, event_type, message, created_at)
          VALUES ('a1', 'w1', 'delivery_sent', 'x', '2024-06-01T00:00:00+00:00');
      INSERT INTO deliveries (id, wedding_id) VALUES ('d2', 'w2');)"));
  struct Case {
    const char* sql;
    const char* message;
  } failures[] = {
      {"INSERT INTO file_index (id, wedding_id, full_path) VALUES ('i2', 'w1', '/foto/w1/a.jpg')",
       "UNIQUE constraint failed: file_index.full_path"},
      {"INSERT INTO settings (key) VALUES ('k')", "NOT NULL constraint failed: settings.value"},
      {"DELETE FROM weddings WHERE id = 'w2'", "FOREIGN KEY constraint failed"},
      {"INSERT INTO wedding_folders (id, wedding_id, path) VALUES ('f9', 'nope', '/x')",
       "FOREIGN KEY constraint failed"},
  };
  for (const auto& f : failures) {
    auto r = c.execute(f.sql);
    ASSERT_FALSE(r) << f.sql;
    EXPECT_EQ(r.error().message, f.message);
  }
  ASSERT_TRUE(c.execute("DELETE FROM weddings WHERE id = 'w1'"));
  EXPECT_EQ(count(c, "SELECT count(*) FROM wedding_folders"), 0);
  EXPECT_EQ(count(c, "SELECT count(*) FROM file_index"), 0);
  EXPECT_EQ(count(c, "SELECT count(*) FROM activity_log WHERE wedding_id IS NULL"), 1);
}

TEST(Schema, FileAndCompanionsArePrivate) {
  TempDir dir;
  const fs::path file = dir.path / "velmora.db";
  {
    // A file left readable by others, as an older version wrote it.
    auto old = Connection::open(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(old);
    ASSERT_TRUE(old->execute_batch("CREATE TABLE t (v)"));
  }
  ::chmod(file.c_str(), 0644);
  auto conn = velmora::db::open_database(file);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->execute("INSERT INTO settings (key, value) VALUES ('k', 'v')"));
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const fs::path p = file.string() + suffix;
    ASSERT_TRUE(fs::exists(p)) << p;
    EXPECT_EQ(mode_of(p), 0600u) << p;
  }
}
