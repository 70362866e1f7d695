// A temporary database with the full schema, a settable clock, and small helpers that
// put rows the repositories do not write themselves (files, sessions, messages,
// deliveries) straight into the tables.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/clock.hpp"
#include "db/test_support.hpp"
#include "wedding/record.hpp"
#include "wedding/repository.hpp"

namespace velmora::wedding::testing {

using namespace std::chrono_literals;

inline TimePoint may_2026() { return std::chrono::sys_days{std::chrono::year{2026} / 5 / 1} + 10h; }

struct Register : ::testing::Test {
  velmora::test::TempDatabase database;
  db::Connection& conn = database.conn;
  TestClock clock{may_2026()};

  static CreateWeddingInput input(std::string date, std::string venue) {
    CreateWeddingInput in;
    in.date = std::move(date);
    in.venue = std::move(venue);
    in.email_primary = "cift@example.com";
    in.phone_primary = "0532 123 45 67";
    return in;
  }

  Wedding create(CreateWeddingInput in) {
    auto w = create_wedding_record(conn, std::move(in), clock);
    EXPECT_TRUE(w) << w.error().message;
    clock.advance(1ms);
    return w ? *w : Wedding{};
  }

  Wedding create(std::string date, std::string venue, std::optional<std::string> hall = std::nullopt,
                 std::optional<std::string> bride = std::nullopt, std::optional<std::string> groom = std::nullopt) {
    CreateWeddingInput in = input(std::move(date), std::move(venue));
    in.hall = std::move(hall);
    in.bride_name = std::move(bride);
    in.groom_name = std::move(groom);
    return create(std::move(in));
  }

  template <class... Args>
  void sql(std::string_view statement, const Args&... args) {
    auto done = conn.execute(statement, args...);
    ASSERT_TRUE(done) << statement << ": " << done.error().message;
  }

  void add_file(const std::string& wedding_id, const std::string& path, const char* type,
                std::optional<std::int64_t> size) {
    sql("INSERT INTO file_index (id, wedding_id, full_path, filename, extension, size_bytes, file_type, indexed_at)"
        " VALUES (?1, ?2, ?3, 'f', 'jpg', ?4, ?5, '2026-05-01T10:00:00+00:00')",
        "f-" + path, wedding_id, path, size, type);
  }

  void add_session(const std::string& id, const std::string& wedding_id, int messages) {
    sql("INSERT INTO message_sessions (id, channel, sender_id, wedding_id) VALUES (?1, 'email', 'a@b.c', ?2)", id,
        wedding_id);
    for (int i = 0; i < messages; ++i) {
      sql("INSERT INTO messages (id, session_id, direction, content) VALUES (?1, ?2, 'in', 'merhaba')",
          id + "-m" + std::to_string(i), id);
    }
  }

  void add_delivery(const std::string& id, const std::string& wedding_id) {
    sql("INSERT INTO deliveries (id, wedding_id, status) VALUES (?1, ?2, 'sent')", id, wedding_id);
  }

  std::int64_t count(const std::string& query) {
    auto n = conn.query_row(query, [](const db::Statement& r) { return r.column_i64(0); });
    EXPECT_TRUE(n) << query;
    return n ? *n : -1;
  }
};

}  // namespace velmora::wedding::testing
