// The fixture of the folder tests: a real database with the full schema, the shared
// state around it, and a temporary archive folder with small helpers to build trees.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "db/database.hpp"
#include "db/db_handle.hpp"
#include "db/test_support.hpp"
#include "scanner/roots.hpp"
#include "wedding/folders.hpp"
#include "wedding/repository.hpp"

namespace velmora::test {

namespace fs = std::filesystem;

class ScannerFixture : public ::testing::Test {
 protected:
  ScannerFixture() {
    auto conn = db::open_database(data.path / "velmora.db");
    if (!conn) throw std::runtime_error(conn.error().message);
    state.db = std::make_shared<db::DbHandle>(std::move(*conn));
    archive = fs::canonical(archive_dir.path).string();
  }

  // Creates the folder (and its parents) under the archive and answers its full path.
  std::string mkdir(const std::string& relative) {
    const fs::path p = fs::path(archive) / relative;
    fs::create_directories(p);
    return p.string();
  }

  std::string write(const std::string& relative, std::string_view content = "x") {
    const fs::path p = fs::path(archive) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }

  std::string add_root(const std::string& path) {
    auto guard = state.db->lock();
    auto root = scanner::insert_watched_root(guard.conn(), path);
    EXPECT_TRUE(root) << root.error().message;
    return root ? root->id : std::string();
  }

  // A wedding created by hand (as create_wedding does), optionally with a first folder.
  std::string create_wedding(const std::string& date, const std::string& venue,
                             std::optional<std::string> folder = std::nullopt) {
    auto guard = state.db->lock();
    records::CreateWeddingInput input;
    input.date = date;
    input.venue = venue;
    input.email_primary = "musteri@example.com";
    input.phone_primary = "05321234567";
    input.folder_path = std::move(folder);
    auto w = wedding::create_wedding_record(guard.conn(), input);
    EXPECT_TRUE(w) << w.error().message;
    return w ? w->id : std::string();
  }

  std::vector<std::string> texts(const std::string& sql) {
    auto guard = state.db->lock();
    auto rows = guard->query_all(sql, [](const db::Statement& r) { return r.column_text(0); });
    EXPECT_TRUE(rows) << rows.error().message;
    return rows.value_or(std::vector<std::string>{});
  }

  std::int64_t count(const std::string& sql) {
    auto guard = state.db->lock();
    auto n = guard->query_row(sql, [](const db::Statement& r) { return r.column_i64(0); });
    EXPECT_TRUE(n) << n.error().message;
    return n.value_or(-1);
  }

  TempDir data;
  TempDir archive_dir;
  std::string archive;
  AppState state;
};

}  // namespace velmora::test
