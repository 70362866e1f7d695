// Packaging and serving, each beside its peer in the same run.
//
//   BM_Package/velmora     build_zip_package of ~2 GB of generated media (stored)
//   BM_Package/zip -0      Info-ZIP's `zip -0 -q -r` of the same folder
//   BM_Serve/velmora/1     one stream of the 2 GB package from our download server (wrk)
//   BM_Serve/nginx/1       the same file from Debian's nginx (wrk)
//   BM_Serve/*/200         200 connections asking 1 MiB ranges at random offsets (wrk + Lua)
//   BM_Small/*/health      small answers: wrk -c50 on "/health" (nginx: a fixed "Velmora OK")
//   BM_Small/*/range1k     small answers: wrk -c50 asking 1 KiB ranges of the package
//
// Everything runs on loopback on ports the kernel hands out; the data lives in a
// temporary folder that is removed at the end. VELMORA_BENCH_BYTES changes the size.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <thread>

#include "delivery/delivery_service.hpp"
#include "delivery/download_server.hpp"
#include "delivery/links.hpp"
#include "delivery/packaging.hpp"
#include "studio.hpp"

extern char** environ;

namespace velmora::delivery {
namespace {

namespace fs = std::filesystem;

std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

int free_port() {
  return std::stoi(run("/usr/bin/python3 -c 'import socket; s=socket.socket(); "
                       "s.bind((\"127.0.0.1\",0)); print(s.getsockname()[1])'"));
}

// "Transfer/sec:      3.21GB" -> bytes per second.
double wrk_bytes_per_second(const std::string& report) {
  std::smatch m;
  if (!std::regex_search(report, m, std::regex(R"(Transfer/sec:\s+([0-9.]+)([KMGT]?B))"))) return 0;
  const double v = std::stod(m[1]);
  const std::string unit = m[2];
  const double scale = unit == "KB" ? 1024.0 : unit == "MB" ? 1048576.0 : unit == "GB" ? 1073741824.0
                     : unit == "TB" ? 1099511627776.0 : 1.0;
  return v * scale;
}
double wrk_number(const std::string& report, const std::string& pattern) {
  std::smatch m;
  if (!std::regex_search(report, m, std::regex(pattern))) return 0;
  return std::stod(m[1]);
}

long resident_kib(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
  return 0;
}

// The whole bench's world: generated media, a studio database, our server, nginx.
struct World {
  fs::path root;
  fs::path media;
  std::vector<PackageFile> files;
  std::uint64_t bytes = 0;
  AppState state;
  std::string package_url;  // path and query on our server
  fs::path package;
  pid_t nginx = -1;
  int nginx_port = 0;

  World() {
    std::string pattern = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
    root = mkdtemp(pattern.data());
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    media = root / "media";
    fs::create_directories(media);
    const std::uint64_t wanted = std::getenv("VELMORA_BENCH_BYTES")
                                     ? std::stoull(std::getenv("VELMORA_BENCH_BYTES"))
                                     : (2ULL << 30);
    // Camera-like files of 4 to 24 MiB, incompressible.
    std::mt19937_64 gen(42);
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    for (int i = 0; bytes < wanted; ++i) {
      const std::uint64_t size = std::min<std::uint64_t>((4 + gen() % 21) << 20, wanted - bytes);
      const fs::path file = media / fmt::format("{}_{:04}.{}", i % 7 ? "IMG" : "MOV", i, i % 7 ? "jpg" : "mp4");
      std::ofstream out(file, std::ios::binary);
      for (std::uint64_t left = size; left > 0;) {
        for (auto& w : block) w = gen();
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, 1 << 20));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        left -= n;
      }
      files.push_back({file, file.filename().string()});
      bytes += size;
    }
    setenv("XDG_DATA_HOME", root.c_str(), 1);
  }

  ~World() {
    if (nginx > 0) {
      kill(nginx, SIGQUIT);
      int st = 0;
      waitpid(nginx, &st, 0);
    }
    bench::close_studio(state);
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Our server with one delivery of every generated file (packaged once).
  void start_server() {
    if (state.download_server) return;
    const std::string id = bench::open_studio(state, root, media, "Salon");
    const std::string base = "http://127.0.0.1:" + std::to_string(state.download_server->port());
    // Built in the foreground for the bench: no server handle means no background build.
    AppState foreground = state;
    foreground.download_server.reset();
    auto d = create_delivery(foreground, id, std::nullopt, "email", base, std::nullopt);
    package = *d->zip_path;
    package_url = "/indir/dosya?t=" + percent_encode(*query_param(*d->link_url, "t"));
  }

  void start_nginx() {
    if (nginx > 0) return;
    const fs::path n = root / "nginx";
    fs::create_directories(n / "www");
    fs::create_directories(n / "tmp");
    fs::create_hard_link(package, n / "www" / "package.zip");
    // Packages are the studio's own (0600); nginx's workers run as another user.
    fs::permissions(package, fs::perms::others_read | fs::perms::group_read, fs::perm_options::add);
    nginx_port = free_port();
    std::ofstream(n / "nginx.conf") << fmt::format(
        "daemon off;\nworker_processes 4;\npid {0}/nginx.pid;\nerror_log stderr warn;\n"
        "events {{ worker_connections 1024; }}\nhttp {{\n  access_log off;\n"
        "  client_body_temp_path {0}/tmp/body;\n  proxy_temp_path {0}/tmp/proxy;\n"
        "  fastcgi_temp_path {0}/tmp/fastcgi;\n  uwsgi_temp_path {0}/tmp/uwsgi;\n"
        "  scgi_temp_path {0}/tmp/scgi;\n  default_type application/octet-stream;\n"
        "  sendfile on;\n  keepalive_requests 100000;\n"
        "  server {{ listen 127.0.0.1:{1}; root {0}/www;\n"
        "    location = /health {{ default_type text/plain; return 200 'Velmora OK'; }} }}\n}}\n",
        n.string(), nginx_port);
    std::vector<std::string> argv{"/usr/sbin/nginx", "-p", n.string(), "-c", (n / "nginx.conf").string()};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn(&nginx, args[0], nullptr, nullptr, args.data(), environ);
    for (int i = 0; i < 100 && run(fmt::format("curl -s -o /dev/null -w '%{{http_code}}' "
                                               "http://127.0.0.1:{}/package.zip -r 0-0", nginx_port)) != "206";
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  std::string url_of(bool ours) const {
    return ours ? fmt::format("http://127.0.0.1:{}{}", state.download_server->port(), package_url)
                : fmt::format("http://127.0.0.1:{}/package.zip", nginx_port);
  }
};

World& world() {
  static World w;
  return w;
}

// A wrk script asking ranges of `length` bytes at random offsets of the package (never
// at byte 0) and counting the answers that are not 206.
fs::path range_script(const World& w, const char* name, std::uint64_t length) {
  const fs::path script = w.root / name;
  std::ofstream(script) << fmt::format(
      "local size = {}\nlocal length = {}\nlocal errors = 0\n"
      "request = function()\n  local first = math.random(1, size - length - 1)\n"
      "  return wrk.format('GET', nil, {{Range = 'bytes=' .. first .. '-' .. (first + length - 1)}})\nend\n"
      "response = function(status) if status ~= 206 then errors = errors + 1 end end\n"
      "done = function() io.write('non206=' .. errors .. '\\n') end\n",
      fs::file_size(w.package), length);
  return script;
}

void BM_Package(benchmark::State& s, bool ours) {
  World& w = world();
  const fs::path out = w.root / (ours ? "ours.zip" : "zip0.zip");
  for (auto _ : s) {
    fs::remove(out);
    if (ours) {
      auto size = build_zip_package(w.files, out);
      if (!size) s.SkipWithError(size.error().message.c_str());
    } else if (std::system(("cd '" + w.media.string() + "' && zip -0 -q -r '" + out.string() + "' .").c_str()) != 0) {
      s.SkipWithError("zip failed");
    }
  }
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * w.bytes));
  s.counters["GB"] = static_cast<double>(w.bytes) / 1e9;
  fs::remove(out);
}

// Runs wrk against one of the servers and reports its figures.
void BM_Serve(benchmark::State& s, bool ours, int connections) {
  World& w = world();
  w.start_server();
  w.start_nginx();
  const fs::path script = range_script(w, "ranges.lua", 1 << 20);
  const std::string cmd =
      connections == 1
          ? fmt::format("wrk -t1 -c1 -d10s --timeout 60s '{}' 2>&1", w.url_of(ours))
          : fmt::format("wrk -t4 -c{} -d8s --timeout 30s -s '{}' '{}' 2>&1", connections, script.string(),
                        w.url_of(ours));
  std::string report;
  const long before = resident_kib(ours ? getpid() : w.nginx, "VmRSS:");
  for (auto _ : s) report = run(cmd);
  const double rate = wrk_bytes_per_second(report);
  s.counters["GB/s"] = rate / 1e9;
  s.counters["req/s"] = wrk_number(report, R"(Requests/sec:\s+([0-9.]+))");
  s.counters["socket_errors"] = wrk_number(report, R"(Socket errors:.*?(\d+) timeout)") +
                                wrk_number(report, R"(Socket errors: connect (\d+))");
  s.counters["non206"] = connections == 1 ? 0 : wrk_number(report, R"(non206=(\d+))");
  if (ours) {
    s.counters["rss_MB_before"] = static_cast<double>(before) / 1024;
    s.counters["rss_MB_peak"] = static_cast<double>(resident_kib(getpid(), "VmHWM:")) / 1024;
  }
}

// Small answers on kept-alive connections: what a page's many little requests meet.
void BM_Small(benchmark::State& s, bool ours, bool range) {
  World& w = world();
  w.start_server();
  w.start_nginx();
  const fs::path script = range_script(w, "small.lua", 1024);
  const std::string url = range ? w.url_of(ours)
                                : (ours ? fmt::format("http://127.0.0.1:{}/health", w.state.download_server->port())
                                        : fmt::format("http://127.0.0.1:{}/health", w.nginx_port));
  const std::string cmd = fmt::format("wrk -t4 -c50 -d6s --latency {} '{}' 2>&1",
                                      range ? "-s '" + script.string() + "'" : std::string(), url);
  std::string report;
  for (auto _ : s) report = run(cmd);
  s.counters["req/s"] = wrk_number(report, R"(Requests/sec:\s+([0-9.]+))");
  s.counters["p50_ms"] = wrk_number(report, R"(50%\s+([0-9.]+)ms)") +
                         wrk_number(report, R"(50%\s+([0-9.]+)us)") / 1000;
  s.counters["non2xx"] = wrk_number(report, R"(Non-2xx or 3xx responses:\s+(\d+))") +
                         (range ? wrk_number(report, R"(non206=(\d+))") : 0);
}

BENCHMARK_CAPTURE(BM_Package, velmora, true)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_Package, zip -0, false)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_Serve, velmora/1, true, 1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Serve, nginx/1, false, 1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Serve, velmora/200, true, 200)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Serve, nginx/200, false, 200)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Small, velmora/health, true, false)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Small, nginx/health, false, false)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Small, velmora/range1k, true, true)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Small, nginx/range1k, false, true)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace velmora::delivery
