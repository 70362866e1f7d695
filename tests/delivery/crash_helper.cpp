// A stand-in for the program in the crash tests: opens the studio database, starts the
// download server, makes a delivery of a wedding's files and then waits (for a large
// package, while it is built in the background) until it is killed.
//
//   delivery_crash_helper <database file> <wedding id>
#include <unistd.h>

#include <cstdio>

#include "db/database.hpp"
#include "db/db_handle.hpp"
#include "delivery/delivery_service.hpp"
#include "delivery/download_server.hpp"

int main(int argc, char** argv) {
  using namespace velmora;
  if (argc != 3) return 2;
  auto conn = db::open_database(argv[1]);
  if (!conn) return 1;
  AppState state;
  state.db = std::make_shared<db::DbHandle>(std::move(*conn));
  state.download_secret = "crash-helper-secret";
  auto server = delivery::spawn_download_server(state.download_secret, 0, "127.0.0.1");
  if (!server) return 1;
  state.download_server = *server;
  delivery::install_download_server_state(**server, state);
  auto made = delivery::create_delivery(state, argv[2], std::nullopt, "email", "http://127.0.0.1:1",
                                        std::nullopt);
  std::fprintf(stderr, "delivery_crash_helper: %s\n", made ? "made" : made.error().message.c_str());
  for (;;) pause();
}
