// The folder index against its peers, in one run:
//   - indexing 100,000 files (warm cache, database writes included) beside
//     `find DIR -type f -printf '%s %p\n' > /dev/null` over the same tree;
//   - importing 2,000 project folders into an empty register;
//   - reading a wedding's file index of 20,000 entries (get_file_index).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "core/app_state.hpp"
#include "db/database.hpp"
#include "db/db_handle.hpp"
#include "scanner/discovery.hpp"
#include "scanner/file_index.hpp"
#include "scanner/indexer.hpp"
#include "scanner/roots.hpp"
#include "wedding/repository.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

fs::path temp_folder(const char* what) {
  std::string pattern = (fs::temp_directory_path() / fmt::format("velmora-bench-{}-XXXXXX", what)).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  return pattern;
}

struct Removed {
  fs::path path;
  ~Removed() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// `files` files of a few bytes in folders of 100, as a shoot's card dumps lie.
fs::path make_tree(const char* what, int files) {
  const fs::path root = temp_folder(what);
  for (int i = 0; i < files; ++i) {
    const fs::path dir = root / fmt::format("kart-{:04}", i / 100);
    if (i % 100 == 0) fs::create_directories(dir);
    std::ofstream(dir / fmt::format("DSC_{:06}.{}", i, i % 10 == 0 ? "MOV" : "JPG")) << "velmora";
  }
  ::sync();  // the new files are written out now, not by the kernel during the measurements
  return root;
}

AppState open_state(const fs::path& folder) {
  auto conn = db::open_database(folder / "velmora.db");
  if (!conn) throw std::runtime_error(conn.error().message);
  AppState state;
  state.db = std::make_shared<db::DbHandle>(std::move(*conn));
  return state;
}

std::string add_wedding(AppState& state, const fs::path& folder) {
  auto guard = state.db->lock();
  records::CreateWeddingInput input{.date = "2024-06-15", .venue = "Salon", .email_primary = "a@b.c",
                                    .phone_primary = "05321234567", .folder_path = folder.string()};
  return wedding::create_wedding_record(guard.conn(), input)->id;
}

const fs::path& tree_100k() {
  static const Removed tree{make_tree("tree", 100'000)};
  return tree.path;
}

void BM_Find100k(benchmark::State& state) {
  const std::string command = fmt::format("find '{}' -type f -printf '%s %p\\n' > /dev/null", tree_100k().string());
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
  state.SetItemsProcessed(state.iterations() * 100'000);
}

// A new, empty database for each round of a benchmark; the old one is closed and
// removed outside the timed part.
class FreshDatabase {
 public:
  AppState& next() {
    app_ = AppState{};
    data_.reset();
    data_.emplace(temp_folder("db"));
    app_ = open_state(data_->path);
    return app_;
  }

 private:
  std::optional<Removed> data_;
  AppState app_;
};

// A first index into an empty file index: every row inserted.
void BM_IndexFirst100k(benchmark::State& state) {
  FreshDatabase fresh;
  for (auto _ : state) {
    state.PauseTiming();
    AppState& app = fresh.next();
    const std::string id = add_wedding(app, tree_100k());
    state.ResumeTiming();
    auto result = scanner::index_wedding_files(app, id);
    if (!result || result->files_found != 100'000) state.SkipWithError("index failed");
  }
  state.SetItemsProcessed(state.iterations() * 100'000);
}

// Re-indexing an unchanged tree: every row upserted again.
void BM_Reindex100k(benchmark::State& state) {
  Removed data{temp_folder("db")};
  AppState app = open_state(data.path);
  const std::string id = add_wedding(app, tree_100k());
  (void)scanner::index_wedding_files(app, id);
  for (auto _ : state) {
    auto result = scanner::index_wedding_files(app, id);
    if (!result || result->files_found != 100'000) state.SkipWithError("index failed");
  }
  state.SetItemsProcessed(state.iterations() * 100'000);
}

void BM_Import2000Folders(benchmark::State& state) {
  static const Removed root{[] {
    const fs::path r = temp_folder("archive");
    for (int i = 0; i < 2000; ++i) {
      const int day = i % 28 + 1, month = i / 28 % 12 + 1, year = 2020 + i / 336;
      fs::create_directories(r / fmt::format("{}/{}_{:02}_{:02}_Çift {}_Salon", year, year, month, day, i));
    }
    return r;
  }()};
  FreshDatabase fresh;
  for (auto _ : state) {
    state.PauseTiming();
    AppState& app = fresh.next();
    {
      auto guard = app.db->lock();
      (void)scanner::insert_watched_root(guard.conn(), root.path.string());
    }
    state.ResumeTiming();
    auto result = scanner::import_watched_roots(app);
    if (!result || result->discovered != 2000) state.SkipWithError("import failed");
  }
  state.SetItemsProcessed(state.iterations() * 2000);
}

void BM_GetFileIndex20k(benchmark::State& state) {
  static const Removed tree{make_tree("tree20k", 20'000)};
  Removed data{temp_folder("db")};
  AppState app = open_state(data.path);
  const std::string id = add_wedding(app, tree.path);
  (void)scanner::index_wedding_files(app, id);
  for (auto _ : state) {
    auto guard = app.db->lock();
    auto entries = scanner::list_file_index(guard.conn(), id);
    if (!entries || entries->size() != 20'000) state.SkipWithError("list failed");
    benchmark::DoNotOptimize(entries);
  }
  state.SetItemsProcessed(state.iterations() * 20'000);
}

BENCHMARK(BM_Find100k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IndexFirst100k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Reindex100k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Import2000Folders)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetFileIndex20k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
