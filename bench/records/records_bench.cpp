// Writing the reply of get_file_index for a large wedding: 20,000 file-index entries.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "records/stored_rows.hpp"

namespace {

using velmora::records::FileIndexEntry;

std::vector<FileIndexEntry> file_index(std::size_t count) {
  std::vector<FileIndexEntry> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const bool video = i % 10 == 0;
    const std::string name = fmt::format("{}_{:05}.{}", video ? "VID" : "IMG", i, video ? "MP4" : "JPG");
    entries.push_back({fmt::format("5f0c9a3e-1b2d-4c8e-9a7f-{:012x}", i), "0b6e2f4a-8c1d-4e3b-a5f6-7d8c9e0a1b2c",
                       "/srv/stüdyo/Düğünler/2025/2025-06-14 Ayşe & Mehmet/Çekim/" + name, name,
                       video ? "mp4" : "jpg", static_cast<std::int64_t>(4'000'000 + i * 1'337),
                       video ? "video" : "photo", "2025-06-14T21:03:11.482+00:00"});
  }
  return entries;
}

void BM_FileIndexList(benchmark::State& state) {
  const auto entries = file_index(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = velmora::records::to_json(entries);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_FileIndexList)->Arg(20'000)->Unit(benchmark::kMillisecond);

// The same list read back, as restore_file_index_entry reads one entry, for scale.
void BM_FileIndexListRead(benchmark::State& state) {
  const std::string text = velmora::records::to_json(file_index(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    auto read = velmora::records::from_json_text<std::vector<FileIndexEntry>>(text);
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_FileIndexListRead)->Arg(20'000)->Unit(benchmark::kMillisecond);

}  // namespace
