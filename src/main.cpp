// velmora: for now opens (or creates) the database in the data folder and exits.
#include <cstdio>
#include <cstring>

#include "core/version.hpp"
#include "db/database.hpp"
#include "db/paths.hpp"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("Velmora %.*s\n", static_cast<int>(velmora::kVersion.size()), velmora::kVersion.data());
    return 0;
  }
  const auto dir = velmora::db::app_data_dir();
  auto created = velmora::db::create_data_dir(dir);
  auto db = created ? velmora::db::open_database(velmora::db::database_path_in(dir))
                    : velmora::Result<velmora::db::Connection>(std::unexpected(created.error()));
  if (!db) {
    std::fprintf(stderr, "Failed to initialize database: %s\n", db.error().message.c_str());
    return 1;
  }
  return 0;
}
