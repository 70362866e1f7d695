// A studio for the delivery tests: a real database in a temporary data folder, the
// download server on 127.0.0.1 with the shared state installed, a tunnel state, and
// weddings whose folders hold real files, indexed by the real indexer.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <map>
#include <random>

#include "db/database.hpp"
#include "db/db_handle.hpp"
#include "db/test_support.hpp"
#include "delivery/download_server.hpp"
#include "scanner/indexer.hpp"
#include "tunnel/tunnel_state.hpp"
#include "verification/guards.hpp"
#include "wedding/repository.hpp"

namespace velmora::test {

class DeliveryStudio : public ::testing::Test {
 protected:
  static constexpr std::string_view kSecret = "5f0b2c1d-8e9a-4b7c-a6d5-3e2f1a0b9c8d";

  void SetUp() override {
    const auto data = dir.path / "Velmora";
    std::filesystem::create_directories(data);
    auto conn = db::open_database(data / "velmora.db");
    ASSERT_TRUE(conn) << conn.error().message;
    state.db = std::make_shared<db::DbHandle>(std::move(*conn));
    state.download_secret = std::string(kSecret);
    state.tunnel = tunnel::new_tunnel_state();
    state.conversations = std::make_shared<verification::ConversationGuards>();
    auto server = delivery::spawn_download_server(state.download_secret, 0, bind_address());
    ASSERT_TRUE(server) << server.error().message;
    state.download_server = *server;
    delivery::install_download_server_state(*state.download_server, state);
    base = "http://" + bind_address() + ":" + std::to_string(state.download_server->port());
  }
  void TearDown() override {
    delivery::stop_download_server(*state.download_server);
    // The server's slot holds a copy of the state (and so the server): empty it.
    delivery::install_download_server_state(*state.download_server, AppState{});
  }

  // Where the download server listens (loopback only).
  virtual std::string bind_address() const { return "127.0.0.1"; }

  // Writes `files` (name -> bytes) into a folder of its own and makes an indexed wedding
  // of it.
  std::string make_wedding(const std::map<std::string, std::string>& files,
                           std::string bride = "Elif", std::string groom = "Can",
                           std::string email = "musteri@example.test") {
    const auto folder = dir.path / ("w" + std::to_string(++weddings_));
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : files) write(folder / name, bytes);
    records::CreateWeddingInput in;
    in.date = "2026-06-24";
    in.venue = "Kır Bahçesi";
    in.bride_name = std::move(bride);
    in.groom_name = std::move(groom);
    in.email_primary = std::move(email);
    in.phone_primary = "05321234567";
    in.folder_path = folder.string();
    std::string id;
    {
      auto db = state.db->lock();
      auto w = wedding::create_wedding_record(db.conn(), in);
      EXPECT_TRUE(w) << w.error().message;
      if (w) id = w->id;
    }
    auto scanned = scanner::index_wedding_files(state, id);
    EXPECT_TRUE(scanned) << (scanned ? "" : scanned.error().message);
    return id;
  }

  std::filesystem::path folder_of(int n) const { return dir.path / ("w" + std::to_string(n)); }

  static void write(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
  }

  // The file-index ids of a wedding by file name.
  std::map<std::string, std::string> file_ids(const std::string& wedding_id) {
    auto db = state.db->lock();
    auto rows = db->query_all(
        "SELECT filename, id FROM file_index WHERE wedding_id = ?1",
        [](const db::Statement& r) -> Result<std::pair<std::string, std::string>> {
          return std::pair{*r.column_text(0), *r.column_text(1)};
        },
        wedding_id);
    return {rows->begin(), rows->end()};
  }

  std::int64_t count(const std::string& query) {
    auto db = state.db->lock();
    return db->query_row(query, [](const db::Statement& s) { return s.column_i64(0); }).value_or(-1);
  }
  void sql(const std::string& text) {
    auto db = state.db->lock();
    auto done = db->execute_batch(text);
    ASSERT_TRUE(done) << done.error().message;
  }

  TempDir dir;
  ScopedEnv data_home{"XDG_DATA_HOME", dir.path.string()};
  AppState state;
  std::string base;

 private:
  int weddings_ = 0;
};

}  // namespace velmora::test
