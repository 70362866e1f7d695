// The download server's pooled read connections: reused between requests, never holding
// a read snapshot past their lease (a write made meanwhile is seen by the next one), and
// let go when another database is installed.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "db/database.hpp"
#include "db/test_support.hpp"
#include "http/reader_pool.hpp"

namespace velmora::http {
namespace {

constexpr std::string_view kRead = "SELECT value FROM settings WHERE key = 'pool_probe'";

std::string read_probe(ReaderLease& lease) {
  auto stmt = lease.statement(kRead);
  EXPECT_TRUE(stmt);
  if (!stmt) return {};
  auto row = (*stmt)->step();
  EXPECT_TRUE(row);
  if (!row || !*row) return "(none)";
  return (*stmt)->column_text(0).value_or("?");
}

TEST(ReaderPool, ReusesConnectionsAndSeesEachNewWrite) {
  test::TempDir dir;
  const std::string file = (dir.path / "velmora.db").string();
  auto writer = db::open_database(dir.path / "velmora.db");
  ASSERT_TRUE(writer) << writer.error().message;
  ASSERT_TRUE(writer->execute("INSERT INTO settings (key, value) VALUES ('pool_probe', 'bir')"));

  auto pool = std::make_shared<ReaderPool>();
  sqlite3* first = nullptr;
  {
    auto lease = pool->lease(file);
    ASSERT_TRUE(lease) << lease.error().message;
    first = (**lease).raw();
    EXPECT_EQ(read_probe(*lease), "bir");  // the statement is left mid-result on purpose
  }
  // A write while the connection sits idle in the pool: its next lease reads it (no
  // snapshot kept from the last one), through the same connection and statement.
  ASSERT_TRUE(writer->execute("UPDATE settings SET value = 'iki' WHERE key = 'pool_probe'"));
  {
    auto lease = pool->lease(file);
    ASSERT_TRUE(lease);
    EXPECT_EQ((**lease).raw(), first) << "a new connection for each request";
    EXPECT_EQ(read_probe(*lease), "iki");
    // Two at once: the second gets a connection of its own.
    auto other = pool->lease(file);
    ASSERT_TRUE(other);
    EXPECT_NE((**other).raw(), first);
    EXPECT_EQ(read_probe(*other), "iki");
  }
  // Another database installed: the pool's connections to the old one are not lent.
  test::TempDir second_dir;
  const std::string second = (second_dir.path / "velmora.db").string();
  ASSERT_TRUE(db::open_database(second_dir.path / "velmora.db"));
  {
    auto lease = pool->lease(second);
    ASSERT_TRUE(lease);
    EXPECT_STREQ(sqlite3_db_filename((**lease).raw(), "main"), second.c_str());
    EXPECT_EQ(read_probe(*lease), "(none)");
  }
  EXPECT_FALSE(pool->lease(""));  // no database yet
}

}  // namespace
}  // namespace velmora::http
