// The updater's download: 200 MiB from a loopback server streamed to a file with its
// SHA-256, beside `curl -o` followed by `sha256sum` of the same file in the same run.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "update/http_get.hpp"
#include "update/trust.hpp"

namespace {

// Equals 209,715,200 bytes, a multiple of 8, which the fill loop below relies on: its last 8-byte
// copy ends exactly at the end of the body.
constexpr std::size_t kPackageBytes = 200u << 20;

// A server that answers every path with the same 200 MiB of camera-like noise.
struct PackageServer {
  httplib::Server server;
  std::string body;
  std::thread thread;
  int port = 0;

  PackageServer() : body(kPackageBytes, '\0') {
    // The seed must not be zero, since a xorshift state of zero stays zero and the body would be
    // all null bytes.
    std::uint64_t x = 0x9e3779b97f4a7c15ull;
    for (std::size_t i = 0; i < body.size(); i += 8) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      std::memcpy(body.data() + i, &x, 8);
    }
    server.Get("/pkg", [this](const httplib::Request&, httplib::Response& rs) {
      rs.set_content(body.data(), body.size(), "application/octet-stream");
    });
    // Binding comes before the thread starts, so the port is known to url() and a connection can
    // be made once the wait below ends.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~PackageServer() {
    server.stop();
    // Joining must follow stop(), which makes listen_after_bind return. Destroying a thread that
    // is still joinable would terminate the process.
    thread.join();
  }
  [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/pkg"; }
};

PackageServer& package_server() {
  // Built on the first call and then shared. Both benchmarks call this before their timed loop, so
  // filling the body is not measured.
  static PackageServer server;
  return server;
}

const std::filesystem::path target = std::filesystem::temp_directory_path() / "velmora-bench-update";

void BM_UpdaterDownloadAndHash(benchmark::State& state) {
  auto& server = package_server();
  for (auto _ : state) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    velmora::update::Sha256 sha;
    const velmora::update::UpdateRequest request{.url = server.url(), .loopback_http = true};
    // Each piece is hashed and written as it arrives, so the file is not read a second time. A
    // short or failed write makes the callback return false.
    auto status = velmora::update::update_get(request, [&](std::string_view piece) {
      sha.update(piece);
      return ::write(fd, piece.data(), piece.size()) == static_cast<ssize_t>(piece.size());
    });
    ::close(fd);
    if (!status || *status != 200) state.SkipWithError("download failed");
    benchmark::DoNotOptimize(sha.hex());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
}

void BM_CurlThenSha256sum(benchmark::State& state) {
  auto& server = package_server();
  const std::string command =
      "curl -s -o " + target.string() + " " + server.url() + " && sha256sum " + target.string() + " >/dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl or sha256sum failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
}

// Wall time is needed in both cases: the server thread and the child processes do work that the
// CPU time of the benchmark's own thread does not include.
BENCHMARK(BM_UpdaterDownloadAndHash)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlThenSha256sum)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
