// The customer gallery scrolled once over 40 camera JPEGs of 8 to 25 MB: the page and
// every tile as the page asks for it ("&onizleme=1"), through our download server on
// loopback.
//
//   BM_GalleryTiles/first   renditions made on the way (the first visit)
//   BM_GalleryTiles/again   renditions already in the data folder
//
// Counters: MB_sent (page and tiles, bodies), MB_originals (what the tiles weighed
// when they were the photos themselves), ms_per_tile.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "delivery/download_server.hpp"
#include "delivery/links.hpp"
#include "studio.hpp"

namespace velmora::delivery {
namespace {

namespace fs = std::filesystem;

struct Gallery {
  fs::path root;
  AppState state;
  std::string page;     // path and query of the gallery page
  std::uint64_t originals = 0;

  Gallery() {
    std::string pattern = (fs::temp_directory_path() / "velmora-gallery-bench-XXXXXX").string();
    root = mkdtemp(pattern.data());
    const fs::path media = root / "Düğün Fotoğrafları";
    fs::create_directories(media);
    // Four noisy camera frames (about 8, 13, 18 and 25 MB), each copied ten times under
    // a name of its own: forty files, forty renditions.
    const char* sizes[] = {"4000x3000", "5000x3500", "6000x4000", "7000x5000"};
    for (int k = 0; k < 4; ++k) {
      const fs::path frame = root / fmt::format("frame{}.jpg", k);
      const std::string cmd = fmt::format("convert -size {} xc:gray +noise Random -quality 92 '{}'",
                                          sizes[k], frame.string());
      if (std::system(cmd.c_str()) != 0) return;
      for (int i = 0; i < 10; ++i) {
        const fs::path copy = media / fmt::format("Gelin ve Damat Hazırlık Çekimi {:02}.jpg", k * 10 + i);
        fs::copy_file(frame, copy);
        originals += fs::file_size(copy);
      }
    }
    const std::string id = bench::open_studio(state, root, media, "Boğaziçi Kır Bahçesi");
    const std::string base = "http://127.0.0.1:" + std::to_string(state.download_server->port());
    page = "/galeri?t=" + percent_encode(*query_param(build_gallery_link(state.download_secret, id, base), "t"));
  }
  ~Gallery() {
    bench::close_studio(state);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Gallery& gallery() {
  static Gallery g;
  return g;
}

// One scroll: the page, then every tile it names. Bytes of the bodies.
std::uint64_t scroll(const Gallery& g, std::size_t& tiles) {
  httplib::Client c("127.0.0.1", g.state.download_server->port());
  auto page = c.Get(g.page);
  if (!page || page->status != 200) return 0;
  std::uint64_t sent = page->body.size();
  const std::string token = g.page.substr(g.page.find("t=") + 2);
  static const std::regex id(R"re("id"\s*:\s*"([^"]+)")re");
  tiles = 0;
  for (std::sregex_iterator it(page->body.begin(), page->body.end(), id), end; it != end; ++it) {
    auto tile = c.Get("/galeri/assets?t=" + token + "&id=" + (*it)[1].str() + "&onizleme=1");
    if (!tile || tile->status != 200) return 0;
    sent += tile->body.size();
    ++tiles;
  }
  return sent;
}

void BM_GalleryTiles(benchmark::State& s, bool first) {
  Gallery& g = gallery();
  if (g.originals == 0 || !g.state.download_server) return s.SkipWithError("no camera frames (ImageMagick)");
  const fs::path cache = g.root / "Velmora" / "renditions";
  std::uint64_t sent = 0;
  std::size_t tiles = 0;
  std::chrono::steady_clock::duration timed{};
  if (!first) sent = scroll(g, tiles);  // made before the timing
  for (auto _ : s) {
    if (first) {
      s.PauseTiming();
      std::error_code ec;
      fs::remove_all(cache, ec);
      s.ResumeTiming();
    }
    const auto start = std::chrono::steady_clock::now();
    sent = scroll(g, tiles);
    timed += std::chrono::steady_clock::now() - start;
  }
  if (sent == 0 || tiles == 0) return s.SkipWithError("the gallery did not answer");
  s.counters["tiles"] = static_cast<double>(tiles);
  s.counters["MB_sent"] = static_cast<double>(sent) / 1e6;
  s.counters["MB_originals"] = static_cast<double>(g.originals) / 1e6;
  s.counters["ms_per_tile"] = std::chrono::duration<double, std::milli>(timed).count() /
                              static_cast<double>(s.iterations() * tiles);
}

BENCHMARK_CAPTURE(BM_GalleryTiles, first, true)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_GalleryTiles, again, false)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
}  // namespace velmora::delivery
