// The studio the delivery benchmarks serve from: a database in `<root>/Velmora`, the
// download server on loopback with the state installed, and one indexed wedding of the
// files in `media`.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/app_state.hpp"
#include "db/database.hpp"
#include "db/db_handle.hpp"
#include "delivery/download_server.hpp"
#include "scanner/indexer.hpp"
#include "tunnel/tunnel_state.hpp"
#include "wedding/repository.hpp"

namespace velmora::delivery::bench {

// Fills `state` and answers the wedding's id.
inline std::string open_studio(AppState& state, const std::filesystem::path& root,
                               const std::filesystem::path& media, const std::string& venue) {
  const std::filesystem::path data = root / "Velmora";
  std::filesystem::create_directories(data);
  auto conn = db::open_database(data / "velmora.db");
  state.db = std::make_shared<db::DbHandle>(std::move(*conn));
  state.download_secret = "bench-secret-0000-0000-000000000000";
  state.tunnel = tunnel::new_tunnel_state();
  state.download_server = *spawn_download_server(state.download_secret, 0, "127.0.0.1");
  install_download_server_state(*state.download_server, state);
  records::CreateWeddingInput in;
  in.date = "2026-06-24";
  in.venue = venue;
  in.email_primary = "m@example.test";
  in.phone_primary = "05321234567";
  in.folder_path = media.string();
  std::string id;
  {
    auto db = state.db->lock();
    id = wedding::create_wedding_record(db.conn(), in)->id;
  }
  (void)scanner::index_wedding_files(state, id);
  return id;
}

// Stops the server and lets go of the state it holds.
inline void close_studio(AppState& state) {
  if (!state.download_server) return;
  stop_download_server(*state.download_server);
  install_download_server_state(*state.download_server, AppState{});
}

}  // namespace velmora::delivery::bench
