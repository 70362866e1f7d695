// The folder index against its peers, in one run, on a generated archive (archive.hpp):
//   - a first index and an unchanged re-index of 100,000 files in 250 folders of 400
//     (distinct camera-like sizes, long Turkish paths) beside
//     `find DIR -type f -printf '%p %s %T@\n' > /dev/null` over the same tree;
//   - how long a one-row command waits for the lock, every 50 ms, during a first index;
//   - delete_wedding of the 100,000-file wedding (lock time);
//   - first and second import of 1,000, 4,000 and 16,000 empty project folders.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "archive.hpp"
#include "core/app_state.hpp"
#include "db/database.hpp"
#include "db/db_handle.hpp"
#include "scanner/discovery.hpp"
#include "scanner/indexer.hpp"
#include "scanner/roots.hpp"
#include "wedding/repository.hpp"

namespace {

using namespace velmora;
using bench::Removed;
using bench::temp_folder;
namespace fs = std::filesystem;

constexpr int kFiles = 100'000;

const fs::path& tree_100k() {
  static const Removed tree{[] {
    fs::path root = temp_folder("tree");
    bench::make_shoot(root, 250, 400);
    return root;
  }()};
  return tree.path;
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

void BM_Find100k(benchmark::State& state) {
  const std::string command =
      fmt::format("find '{}' -type f -printf '%p %s %T@\\n' > /dev/null", tree_100k().string());
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// A first index into an empty file index: every row inserted.
void BM_IndexFirst100k(benchmark::State& state) {
  FreshDatabase fresh;
  for (auto _ : state) {
    state.PauseTiming();
    AppState& app = fresh.next();
    const std::string id = add_wedding(app, tree_100k());
    state.ResumeTiming();
    auto result = scanner::index_wedding_files(app, id);
    if (!result || result->files_found != kFiles) state.SkipWithError("index failed");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// Re-indexing an unchanged tree.
void BM_Reindex100k(benchmark::State& state) {
  Removed data{temp_folder("db")};
  AppState app = open_state(data.path);
  const std::string id = add_wedding(app, tree_100k());
  (void)scanner::index_wedding_files(app, id);
  for (auto _ : state) {
    auto result = scanner::index_wedding_files(app, id);
    if (!result || result->files_found != kFiles) state.SkipWithError("index failed");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// A trivial command (one row read) every 50 ms while a first index runs: how long it
// waits for the lock. Reported as counters p50/p99/max in milliseconds.
void BM_LockWaitDuringIndex(benchmark::State& state) {
  FreshDatabase fresh;
  std::vector<double> waits;
  for (auto _ : state) {
    state.PauseTiming();
    AppState& app = fresh.next();
    const std::string id = add_wedding(app, tree_100k());
    state.ResumeTiming();
    std::atomic<bool> done{false};
    std::jthread command([&] {
      while (!done) {
        const auto asked = std::chrono::steady_clock::now();
        {
          auto guard = app.db->lock();
          (void)guard->query_row("SELECT COUNT(*) FROM weddings", [](const db::Statement& s) { return s.column_i64(0); });
        }
        waits.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    auto result = scanner::index_wedding_files(app, id);
    done = true;
    command.join();
    if (!result || result->files_found != kFiles) state.SkipWithError("index failed");
  }
  std::sort(waits.begin(), waits.end());
  const auto at = [&](double q) { return waits.empty() ? 0.0 : waits[static_cast<std::size_t>(q * (waits.size() - 1))]; };
  state.counters["wait_p50_ms"] = at(0.5);
  state.counters["wait_p99_ms"] = at(0.99);
  state.counters["wait_max_ms"] = waits.empty() ? 0.0 : waits.back();
  state.counters["commands"] = static_cast<double>(waits.size());
}

// delete_wedding of the indexed 100,000-file wedding as the command does it (the file
// rows in slices, then the wedding in one savepoint), with a one-row command asking for
// the lock every 5 ms meanwhile: how long the command keeps others waiting at the most.
void BM_DeleteWedding100k(benchmark::State& state) {
  FreshDatabase fresh;
  double longest_wait = 0;
  for (auto _ : state) {
    state.PauseTiming();
    AppState& app = fresh.next();
    const std::string id = add_wedding(app, tree_100k());
    (void)scanner::index_wedding_files(app, id);
    state.ResumeTiming();
    std::atomic<bool> done{false};
    std::jthread command([&] {
      while (!done) {
        const auto asked = std::chrono::steady_clock::now();
        { auto guard = app.db->lock(); }
        longest_wait = std::max(
            longest_wait, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    const bool deleted = wedding::delete_wedding_files_in_slices(*app.db, id) &&
                         wedding::delete_wedding_cascade(app.db->lock().conn(), id);
    done = true;
    command.join();
    if (!deleted) state.SkipWithError("delete failed");
  }
  state.counters["longest_wait_ms"] = longest_wait;
}

const fs::path& archive_of(int folders) {
  static std::vector<std::unique_ptr<Removed>> made;
  static std::vector<int> sizes;
  for (std::size_t i = 0; i < sizes.size(); ++i)
    if (sizes[i] == folders) return made[i]->path;
  fs::path root = temp_folder("archive");
  bench::make_project_folders(root, folders);
  made.push_back(std::make_unique<Removed>(root));
  sizes.push_back(folders);
  return made.back()->path;
}

// The first import of an archive of empty project folders (arg 0: how many), and, with
// arg 1 = 1, the second pass over the same archive.
void BM_ImportFolders(benchmark::State& state) {
  const int folders = static_cast<int>(state.range(0));
  const bool second = state.range(1) == 1;
  const fs::path& root = archive_of(folders);
  FreshDatabase fresh;
  for (auto _ : state) {
    state.PauseTiming();
    AppState& app = fresh.next();
    {
      auto guard = app.db->lock();
      (void)scanner::insert_watched_root(guard.conn(), root.string());
    }
    if (second) (void)scanner::import_watched_roots(app);
    state.ResumeTiming();
    auto result = scanner::import_watched_roots(app);
    const auto seen = result ? (second ? result->updated : result->discovered) : 0;
    if (!result || seen != static_cast<std::uint64_t>(folders)) state.SkipWithError("import failed");
  }
  state.SetItemsProcessed(state.iterations() * folders);
}

BENCHMARK(BM_Find100k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IndexFirst100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Reindex100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LockWaitDuringIndex)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_DeleteWedding100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ImportFolders)
    ->Args({1000, 0})->Args({4000, 0})->Args({16000, 0})->Args({1000, 1})->Args({4000, 1})->Args({16000, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
