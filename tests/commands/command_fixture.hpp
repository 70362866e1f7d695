// A dispatcher over a real database in a temporary data folder, for the command tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "commands/dashboard.hpp"
#include "commands/dispatcher.hpp"
#include "db/db_handle.hpp"
#include "db/test_support.hpp"
#include "invoke_helper.hpp"
#include "records/json.hpp"
#include "verification/guards.hpp"

namespace velmora::commands::testing {

class CommandTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::filesystem::path data_dir = dir.path / "Velmora";
  std::shared_ptr<db::DbHandle> db = open();
  AppState state{.db = db, .conversations = std::make_shared<verification::ConversationGuards>()};
  // 2024-06-01 12:00 UTC, in a zone three hours ahead of UTC.
  TestClock clock{TimePoint(std::chrono::sys_days(std::chrono::year(2024) / 6 / 1)) +
                      std::chrono::hours(12),
                  std::chrono::hours(3)};
  std::chrono::steady_clock::time_point monotonic{};
  DashboardCache dashboard_cache{[this] { return monotonic; }};
  InvokeHandler handler = command_dispatcher(
      CommandDispatcher({.runtime = std::make_shared<Runtime>(4, 8),
                         .state = state,
                         .data_dir = data_dir,
                         .clock = &clock,
                         .dashboard_cache = &dashboard_cache}));

  // The answer object of one invocation.
  std::string call(const std::string& name, const std::string& args = "{}") {
    return invoke(handler, name, args);
  }
  // The resolved value's JSON text; fails the test on a rejection.
  std::string resolved(const std::string& name, const std::string& args = "{}") {
    const std::string answer = call(name, args);
    const std::string head = R"({"resolve":)";
    EXPECT_TRUE(answer.starts_with(head)) << name << " " << args << " -> " << answer;
    if (!answer.starts_with(head)) return {};
    return answer.substr(head.size(), answer.size() - head.size() - 1);
  }
  // The rejection text; fails the test on a resolve.
  std::string rejected(const std::string& name, const std::string& args = "{}") {
    const std::string answer = call(name, args);
    auto parsed = records::parse_json(answer);
    EXPECT_TRUE(parsed && parsed->contains("reject")) << name << " " << args << " -> " << answer;
    if (!parsed || !parsed->contains("reject")) return {};
    return (*parsed)["reject"].get<std::string>();
  }

  // Runs SQL on the database (between commands).
  void sql(const std::string& text) {
    auto guard = db->lock();
    auto done = guard->execute_batch(text);
    ASSERT_TRUE(done) << done.error().message;
  }
  std::int64_t count(const std::string& query) {
    auto guard = db->lock();
    auto n = guard->query_row(query, [](const db::Statement& s) { return s.column_i64(0); });
    return n.value_or(-1);
  }

 private:
  std::shared_ptr<db::DbHandle> open() {
    std::filesystem::create_directories(data_dir);
    auto c = db::open_database(data_dir / "velmora.db");
    if (!c) throw std::runtime_error(c.error().message);
    return std::make_shared<db::DbHandle>(std::move(*c));
  }
};

}  // namespace velmora::commands::testing
