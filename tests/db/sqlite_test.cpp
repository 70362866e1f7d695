#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "db/db_handle.hpp"
#include "db/sqlite.hpp"
#include "db/test_support.hpp"

using velmora::ErrorKind;
using velmora::db::Connection;
using velmora::db::Statement;

namespace {

Connection memory_db() {
  auto conn = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_TRUE(conn) << conn.error().message;
  return std::move(*conn);
}

}  // namespace

TEST(Sqlite, ColumnReadsCheckTheStorageClass) {
  Connection conn = memory_db();
  auto stmt = conn.prepare("SELECT NULL AS status, 7 AS n, 1.5 AS r, 'x' AS t, x'00' AS b");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(*stmt->step());
  struct Case {
    int index;
    const char* text_error;  // the failure of column_text, or null when it reads
    const char* i64_error;   // the failure of column_i64
    const char* f64_error;   // the failure of column_f64
  } cases[] = {
      {0, "Invalid column type Null at index: 0, name: status",
       "Invalid column type Null at index: 0, name: status",
       "Invalid column type Null at index: 0, name: status"},
      {1, "Invalid column type Integer at index: 1, name: n", nullptr, nullptr},
      {2, "Invalid column type Real at index: 2, name: r",
       "Invalid column type Real at index: 2, name: r", nullptr},
      {3, nullptr, "Invalid column type Text at index: 3, name: t",
       "Invalid column type Text at index: 3, name: t"},
      {4, "Invalid column type Blob at index: 4, name: b",
       "Invalid column type Blob at index: 4, name: b",
       "Invalid column type Blob at index: 4, name: b"},
  };
  const auto check = [](const auto& result, const char* expected, int index) {
    if (expected) {
      ASSERT_FALSE(result) << index;
      EXPECT_EQ(result.error().message, expected);
    } else {
      EXPECT_TRUE(result) << index;
    }
  };
  for (const auto& c : cases) {
    check(stmt->column_text(c.index), c.text_error, c.index);
    check(stmt->column_i64(c.index), c.i64_error, c.index);
    check(stmt->column_f64(c.index), c.f64_error, c.index);
  }
  EXPECT_EQ(*stmt->column_i64(1), 7);
  EXPECT_EQ(*stmt->column_f64(1), 7.0);
  EXPECT_EQ(*stmt->column_text(3), "x");
  EXPECT_EQ(*stmt->column_opt_text(0), std::nullopt);
  EXPECT_EQ(*stmt->column_opt_i64(0), std::nullopt);
  EXPECT_EQ(*stmt->column_opt_i64(1), 7);
  EXPECT_EQ(stmt->column_opt_text(1).error().message,
            "Invalid column type Integer at index: 1, name: n");
}

TEST(Sqlite, OneRowReadsAndSqliteMessages) {
  Connection conn = memory_db();
  ASSERT_TRUE(conn.execute_batch(R"(
      CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
      CREATE TABLE f (full_path TEXT NOT NULL UNIQUE);)"));
  const auto value_of = [&](std::string_view key) {
    return conn.query_row("SELECT value FROM settings WHERE key = ?1",
                          [](const Statement& row) { return row.column_text(0); }, key);
  };
  EXPECT_EQ(value_of("missing").error().message, "Query returned no rows");

  EXPECT_EQ(*conn.execute("INSERT INTO settings (key, value) VALUES (?1, ?2)", "a", "1"), 1);
  EXPECT_EQ(*value_of("a"), "1");

  struct Case {
    const char* sql;
    const char* message;
  } cases[] = {
      {"INSERT INTO settings (key) VALUES ('b')", "NOT NULL constraint failed: settings.value"},
      {"INSERT INTO settings (key, value) VALUES ('a', '2')",
       "UNIQUE constraint failed: settings.key"},
      {"SELEC 1", "near \"SELEC\": syntax error"},
      {"SELECT nope FROM settings", "no such column: nope"},
      {"SELECT 1; SELECT 2", "SQL text holds more than one statement"},
  };
  for (const auto& c : cases) {
    auto result = conn.execute(c.sql);
    ASSERT_FALSE(result) << c.sql;
    EXPECT_EQ(result.error().message, c.message);
  }
  EXPECT_EQ(conn.execute_batch("INSERT INTO f VALUES ('p'); INSERT INTO f VALUES ('p');")
                .error()
                .message,
            "UNIQUE constraint failed: f.full_path");
}

TEST(Sqlite, BindsEveryKindByPosition) {
  Connection conn = memory_db();
  auto stmt = conn.prepare("SELECT typeof(?1), typeof(?2), typeof(?3), typeof(?4), typeof(?5), ?6, ?7");
  ASSERT_TRUE(stmt);
  const std::optional<std::string> none;
  const std::optional<std::int64_t> some = 42;
  ASSERT_TRUE(stmt->bind_all(std::int64_t{1}, 2.5, "text", nullptr, none, some, true));
  ASSERT_TRUE(*stmt->step());
  const char* types[] = {"integer", "real", "text", "null", "null"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(*stmt->column_text(i), types[i]) << i;
  EXPECT_EQ(*stmt->column_i64(5), 42);
  EXPECT_EQ(*stmt->column_i64(6), 1);
  EXPECT_FALSE(*stmt->step());
  EXPECT_FALSE(stmt->bind(8, 1)) << "an index past the parameters fails";
}

TEST(Sqlite, InvalidUtf8TextIsRepaired) {
  Connection conn = memory_db();
  auto text = conn.query_row("SELECT CAST(x'41ff42' AS TEXT)",
                             [](const Statement& row) { return row.column_text(0); });
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "A\uFFFD" "B");
}

TEST(Sqlite, QueryAllStopsAtTheFirstBadRow) {
  Connection conn = memory_db();
  ASSERT_TRUE(conn.execute_batch(
      "CREATE TABLE w (status TEXT); INSERT INTO w VALUES ('a'), (NULL), ('c');"));
  const auto read = [](const Statement& row) { return row.column_text(0); };
  auto all = conn.query_all("SELECT status FROM w", read);
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().message, "Invalid column type Null at index: 0, name: status");
  auto some = conn.query_all("SELECT status FROM w WHERE status IS NOT NULL ORDER BY 1", read);
  ASSERT_TRUE(some);
  EXPECT_EQ(*some, (std::vector<std::string>{"a", "c"}));
}

TEST(Sqlite, SavepointCommitsOrRollsBack) {
  Connection conn = memory_db();
  ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (v INTEGER)"));
  const auto count = [&] {
    return *conn.query_row("SELECT count(*) FROM t", [](const Statement& r) { return r.column_i64(0); });
  };
  {
    auto sp = velmora::db::Savepoint::begin(conn);
    ASSERT_TRUE(sp);
    ASSERT_TRUE(conn.execute("INSERT INTO t VALUES (1)"));
  }  // dropped without commit
  EXPECT_EQ(count(), 0);
  {
    auto sp = velmora::db::Savepoint::begin(conn);
    ASSERT_TRUE(conn.execute("INSERT INTO t VALUES (1)"));
    {
      auto inner = velmora::db::Savepoint::begin(conn);
      ASSERT_TRUE(conn.execute("INSERT INTO t VALUES (2)"));
    }  // only the inner insert is undone
    ASSERT_TRUE(sp->commit());
  }
  EXPECT_EQ(count(), 1);
  velmora::Status failed = velmora::db::in_savepoint(conn, [](Connection& c) -> velmora::Status {
    if (auto r = c.execute("INSERT INTO t VALUES (3)"); !r) return std::unexpected(r.error());
    return velmora::fail("stop");
  });
  EXPECT_EQ(failed.error().message, "stop");
  EXPECT_EQ(count(), 1);
}

// A statement kept for the next use of its text starts that use afresh: no row, binding
// or read transaction of the last one is left, two uses at once get two statements, the
// text still follows the schema, and one that outlives its connection is still let go.
TEST(Sqlite, KeptStatementsStartEachUseAfresh) {
  Connection conn = memory_db();
  ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (k TEXT, v INTEGER); INSERT INTO t VALUES ('a', 1), ('b', 2)"));
  constexpr std::string_view kRead = "SELECT v FROM t WHERE k IS ?1";
  const auto read = [&](std::optional<std::string> k) {
    return conn.query_row(kRead, [](const Statement& r) { return r.column_opt_i64(0); }, k);
  };
  EXPECT_EQ(*read("a"), 1);
  EXPECT_EQ(*read("b"), 2);
  {
    auto stmt = conn.prepare(kRead);  // the kept one: its binding of "b" is gone
    ASSERT_TRUE(stmt);
    EXPECT_EQ(stmt->step_row().error().message, "Query returned no rows");
  }
  {
    auto first = conn.prepare("SELECT k FROM t ORDER BY k");
    ASSERT_TRUE(first && *first->step());  // left in the middle of its rows
    auto second = conn.prepare("SELECT k FROM t ORDER BY k");
    ASSERT_TRUE(second && *second->step());
    EXPECT_NE(first->raw(), second->raw());
    EXPECT_EQ(*second->column_text(0), "a");
  }
  // The half-read statement ended its read: a write from elsewhere is not held up by it.
  EXPECT_TRUE(conn.execute("INSERT INTO t VALUES ('c', 3)"));
  ASSERT_TRUE(conn.execute_batch("ALTER TABLE t RENAME COLUMN v TO w"));
  EXPECT_EQ(read("a").error().message, "no such column: v");
  ASSERT_TRUE(conn.execute_batch("ALTER TABLE t RENAME COLUMN w TO v"));
  EXPECT_EQ(*read("c"), 3);

  auto outliving = conn.prepare(kRead);
  ASSERT_TRUE(outliving);
  Connection moved = std::move(conn);
  EXPECT_EQ(*moved.query_row(kRead, [](const Statement& r) { return r.column_opt_i64(0); }, "a"), 1);
  moved = memory_db();  // the old connection closes with a statement still out
  EXPECT_TRUE(outliving->reset());
}

TEST(DbHandle, SerialisesEveryUse) {
  velmora::db::DbHandle handle(memory_db());
  ASSERT_TRUE(handle.lock()->execute_batch("CREATE TABLE t (v INTEGER)"));
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto db = handle.lock();
        ASSERT_TRUE(db->execute("INSERT INTO t VALUES (?1)", i));
        EXPECT_EQ(db->changes(), 1);
      }
    });
  threads.clear();
  auto db = handle.lock();
  EXPECT_EQ(*db->query_row("SELECT count(*) FROM t", [](const Statement& r) { return r.column_i64(0); }),
            800);
}

// Every failure of the layer carries its kind, from SQLite's result code or the layer's
// own check, and keeps SQLite's text as its message and detail: nobody above sorts by text.
TEST(Sqlite, FailuresCarryTheirKindFromTheResultCode) {
  velmora::test::TempDir dir;
  const std::string file = (dir.path / "velmora.db").string();
  constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  auto conn = Connection::open(file, kFlags);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->execute_batch(R"(
      PRAGMA foreign_keys = ON;
      CREATE TABLE weddings (id TEXT PRIMARY KEY, venue TEXT NOT NULL, hall TEXT CHECK (hall != 'yok'));
      CREATE TABLE folders (id TEXT PRIMARY KEY, wedding_id TEXT NOT NULL REFERENCES weddings(id));
      INSERT INTO weddings VALUES ('w1', 'Salon', NULL);)"));
  const auto venue = [&](std::string_view id) {
    return conn->query_row("SELECT hall FROM weddings WHERE id = ?1",
                           [](const Statement& row) { return row.column_text(0); }, id);
  };
  struct Case {
    std::string what;
    velmora::Error error;
    ErrorKind kind;
  };
  std::vector<Case> cases{
      {"no row", venue("yok").error(), ErrorKind::not_found},
      {"a NULL read as text", venue("w1").error(), ErrorKind::unreadable},
      {"primary key taken", conn->execute("INSERT INTO weddings VALUES ('w1', 'B', NULL)").error(),
       ErrorKind::duplicate},
      {"NOT NULL", conn->execute("INSERT INTO weddings (id) VALUES ('w2')").error(), ErrorKind::required_missing},
      {"no such wedding", conn->execute("INSERT INTO folders VALUES ('f1', 'yok')").error(),
       ErrorKind::related_missing},
      {"CHECK", conn->execute("INSERT INTO weddings VALUES ('w3', 'C', 'yok')").error(), ErrorKind::invalid_input},
      {"syntax", conn->execute("SELEC 1").error(), ErrorKind::other},
      {"a folder as the file", Connection::open(dir.path.string(), kFlags).error(), ErrorKind::read_only},
  };
  // Another connection holds the write lock and this one does not wait.
  auto other = Connection::open(file, kFlags);
  ASSERT_TRUE(other && other->execute_batch("BEGIN IMMEDIATE; INSERT INTO weddings VALUES ('w9', 'D', NULL)"));
  cases.push_back({"writer elsewhere", conn->execute("INSERT INTO weddings VALUES ('w4', 'E', NULL)").error(),
                   ErrorKind::busy});
  ASSERT_TRUE(other->execute_batch("ROLLBACK"));
  ASSERT_TRUE(conn->execute_batch("PRAGMA query_only = ON"));
  cases.push_back({"read-only", conn->execute_batch("DELETE FROM weddings").error(), ErrorKind::read_only});
  std::ofstream(dir.path / "not.db") << std::string(4096, 'x');
  auto garbage = Connection::open((dir.path / "not.db").string(), kFlags);
  ASSERT_TRUE(garbage);
  cases.push_back({"not a database", garbage->execute_batch("SELECT * FROM sqlite_master").error(),
                   ErrorKind::corrupt});
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.kind, c.kind) << c.what << ": " << c.error.message;
    EXPECT_TRUE(c.error.from_below()) << c.what;
    EXPECT_EQ(c.error.detail, c.error.message) << c.what;
  }
  EXPECT_EQ(cases[0].error.message, "Query returned no rows");
  EXPECT_EQ(cases[1].error.message, "Invalid column type Null at index: 0, name: hall");
  EXPECT_EQ(cases.back().error.message, "file is not a database");

  // The codes no test file can bring about easily.
  const std::pair<int, ErrorKind> codes[] = {
      {SQLITE_FULL, ErrorKind::disk_full},           {SQLITE_IOERR_WRITE, ErrorKind::disk_error},
      {SQLITE_LOCKED_SHAREDCACHE, ErrorKind::busy}, {SQLITE_BUSY_SNAPSHOT, ErrorKind::busy},
      {SQLITE_PERM, ErrorKind::read_only},          {SQLITE_READONLY_DBMOVED, ErrorKind::read_only},
      {SQLITE_CANTOPEN_ISDIR, ErrorKind::read_only}, {SQLITE_CORRUPT_INDEX, ErrorKind::corrupt},
      {SQLITE_TOOBIG, ErrorKind::invalid_input},    {SQLITE_MISMATCH, ErrorKind::invalid_input},
      {SQLITE_CONSTRAINT_PRIMARYKEY, ErrorKind::duplicate}, {SQLITE_ERROR, ErrorKind::other},
  };
  for (const auto& [code, kind] : codes) EXPECT_EQ(velmora::db::error_kind_of(code), kind) << code;
}
