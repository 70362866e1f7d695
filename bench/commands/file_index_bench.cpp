// get_file_index of a 100,000-file wedding through the command dispatcher (32 workers),
// beside the answer it builds: the heap's peak during one call over the answer's size,
// and the resident size after 50 calls against that after the first. The heap is counted
// by this program's operator new and delete (the C++ side of a call; SQLite's own page
// cache is bounded by its settings); the list built whole before writing it is shown as
// the straightforward form.
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "commands/dispatcher.hpp"
#include "commands/json_out.hpp"
#include "commands/runtime.hpp"
#include "db/database.hpp"
#include "db/db_handle.hpp"
#include "scanner/file_index.hpp"

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void counted(void* p) {
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t now = live_bytes.fetch_add(::malloc_usable_size(p)) + ::malloc_usable_size(p);
  std::size_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  counted(p);
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  live_bytes.fetch_sub(::malloc_usable_size(p));
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace velmora;
namespace fs = std::filesystem;

constexpr int kFiles = 100'000;

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

struct Studio {
  fs::path dir;
  std::shared_ptr<db::DbHandle> db;
  AppState state;
  const std::string wedding = "w-buyuk";

  Studio() {
    std::string pattern = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    fs::create_directories(dir / "arşiv");
    auto conn = db::open_database(dir / "velmora.db");
    if (!conn) throw std::runtime_error(conn.error().message);
    fill(*conn);
    db = std::make_shared<db::DbHandle>(std::move(*conn));
    state.db = db;
  }
  ~Studio() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // One wedding with its folder and 100,000 rows of camera-like files in card folders
  // with long Turkish names.
  void fill(db::Connection& conn) {
    const std::string root = (dir / "arşiv" / "2026_06_14_Çırağan Sarayı_Gülşah Işıkoğlu_Ömer Çağlayan").string();
    auto ok = db::in_savepoint(conn, [&](db::Connection& c) -> Status {
      if (auto w = c.execute("INSERT INTO weddings (id, date, venue, bride_name, groom_name, email_primary, "
                             "phone_primary, status) VALUES (?1, '2026-06-14', 'Çırağan Sarayı', 'Gülşah "
                             "Işıkoğlu', 'Ömer Çağlayan', 'gulsah@example.com', '+905321112233', 'ready')",
                             wedding);
          !w)
        return std::unexpected(w.error());
      if (auto f = c.execute("INSERT INTO wedding_folders (id, wedding_id, path) VALUES ('f1', ?1, ?2)", wedding, root);
          !f)
        return std::unexpected(f.error());
      auto file = c.prepare(
          "INSERT INTO file_index (id, wedding_id, full_path, filename, extension, size_bytes, file_type, "
          "indexed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '2026-06-20T10:00:00+00:00')");
      if (!file) return std::unexpected(file.error());
      for (int i = 0; i < kFiles; ++i) {
        const bool video = i % 10 == 0;
        const std::string name = fmt::format("{}_{:06}_Düğün_Çekimi.{}", video ? "C" : "DSC", i, video ? "MOV" : "JPG");
        (void)file->bind_all(fmt::format("{:08x}-4b1e-4c2a-9f3d-{:012x}", i * 2654435761u, i), wedding,
                             fmt::format("{}/{:03} Gelin Hazırlığı Işıklı Köşk — Kart {}/{}", root, i / 400, i / 400, name),
                             name, video ? "mov" : "jpg",
                             std::int64_t{video ? 200'000'000 + i * 37'001 : 3'000'000 + i * 421}, video ? "video" : "photo");
        if (auto s = file->step(); !s) return std::unexpected(s.error());
        (void)file->reset();
      }
      return {};
    });
    if (!ok) throw std::runtime_error(ok.error().message);
  }
};

Studio& studio() {
  static Studio s;
  return s;
}

// The whole command, 50 calls one after the other on a runtime of 32 workers.
void BM_GetFileIndex100k(benchmark::State& st) {
  Studio& s = studio();
  const auto runtime = std::make_shared<commands::Runtime>();
  const commands::InvokeHandler invoke =
      commands::command_dispatcher(commands::CommandDispatcher({.runtime = runtime, .state = s.state, .data_dir = s.dir}));
  const std::string args = fmt::format("{{\"weddingId\":\"{}\"}}", s.wedding);
  std::size_t answer = 0, peak = 0, first_resident = 0, resident = 0;
  int calls = 0;
  for (auto _ : st) {
    const std::size_t before = live_bytes.load();
    peak_bytes = before;
    std::promise<std::size_t> size;
    invoke("get_file_index", args, [&](std::string a) { size.set_value(a.starts_with("{\"resolve\":[") ? a.size() : 0); });
    answer = size.get_future().get();
    if (answer == 0) st.SkipWithError("get_file_index failed");
    peak = std::max(peak, peak_bytes.load() - before);
    resident = resident_bytes();
    if (++calls == 1) first_resident = resident;
  }
  st.counters["answer_MB"] = static_cast<double>(answer) / 1e6;
  st.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  st.counters["peak_per_answer"] = static_cast<double>(peak) / static_cast<double>(answer);
  st.counters["rss_first_MB"] = static_cast<double>(first_resident) / 1e6;
  st.counters["rss_last_MB"] = static_cast<double>(resident) / 1e6;
  st.counters["rss_growth_MB"] = (static_cast<double>(resident) - static_cast<double>(first_resident)) / 1e6;
}
BENCHMARK(BM_GetFileIndex100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

template <class Answer>
void run_alone(benchmark::State& st, Answer answer_of) {
  Studio& s = studio();
  std::size_t answer = 0, peak = 0;
  for (auto _ : st) {
    const std::size_t before = live_bytes.load();
    peak_bytes = before;
    auto guard = s.db->lock();
    auto text = answer_of(*guard, s.wedding);
    if (!text) st.SkipWithError(text.error().message.c_str());
    answer = text ? text->size() : 1;
    peak = std::max(peak, peak_bytes.load() - before);
  }
  st.counters["answer_MB"] = static_cast<double>(answer) / 1e6;
  st.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  st.counters["peak_per_answer"] = static_cast<double>(peak) / static_cast<double>(answer);
}
// The answer alone (no dispatcher), as the command builds it.
void BM_FileIndexJson100k(benchmark::State& st) { run_alone(st, scanner::file_index_json); }
BENCHMARK(BM_FileIndexJson100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The straightforward form: the list read whole, then written.
void BM_GetFileIndex100k_Straightforward(benchmark::State& st) {
  run_alone(st, [](db::Connection& c, std::string_view id) { return commands::written(scanner::list_file_index(c, id)); });
}
BENCHMARK(BM_GetFileIndex100k_Straightforward)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
