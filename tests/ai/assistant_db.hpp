// A fresh studio database in a temporary folder behind the shared handle, as the
// assistant's store and tools lock it themselves.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/app_state.hpp"
#include "db/database.hpp"
#include "db/db_handle.hpp"
#include "db/test_support.hpp"

namespace velmora::ai {

class AssistantDb : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::shared_ptr<db::DbHandle> db = std::make_shared<db::DbHandle>(*db::open_database(dir.path / "velmora.db"));
  AppState state{.db = db};

  void sql(const std::string& statements) {
    auto guard = db->lock();
    ASSERT_TRUE(guard->execute_batch(statements));
  }
  std::int64_t count(const std::string& query) {
    auto guard = db->lock();
    return guard->query_row(query, [](const db::Statement& s) { return s.column_i64(0); }).value_or(-1);
  }
};

}  // namespace velmora::ai
