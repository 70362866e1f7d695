// A real kill -9 of `velmora` in the middle of a package build, then the program started
// again on the same data folder: nothing left behind, no delivery 'processing' for ever,
// and the customer's page telling the truth.
//
// The program runs as in the browser tests: headless with the HTTP bridge, the tunnel
// programs being the test stand-ins (tests/tunnel/fixtures, first on PATH), which announce
// 127.0.0.2 and the download port, so that its public address proves itself on loopback.
// The delivery is started with the command the send dialog uses, through the bridge.
#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/program.hpp"
#include "delivery/delivery_service.hpp"
#include "delivery/links.hpp"
#include "delivery_fixture.hpp"
#include "peers/peer_process.hpp"

namespace velmora::delivery {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

const std::string kFakeTunnels = std::string(VELMORA_TEST_DIR) + "/tunnel/fixtures";

// Camera-like files, each of its own size (sparse: the build reads and writes real bytes,
// the test folder holds none).
struct CameraFile {
  std::string name;
  std::uint64_t size;
};

class CrashDuringBuild : public test::DeliveryStudio {
 protected:
  fs::path deliveries() const { return dir.path / "Velmora" / "deliveries"; }

  std::string wedding_of_sparse_files(const std::vector<CameraFile>& files) {
    std::map<std::string, std::string> empty;
    for (const CameraFile& f : files) empty[f.name] = "";
    const std::string id = make_wedding(empty, "Gülşah Çağlayan", "Ömer Faruk Şahin");
    for (const CameraFile& f : files) fs::resize_file(folder_of(1) / f.name, f.size);
    auto scanned = scanner::index_wedding_files(state, id);
    EXPECT_TRUE(scanned);
    return id;
  }

  // `velmora --headless --http-bridge=127.0.0.1:0` on the test's data folder, with the
  // stand-in tunnel programs first on PATH. True once its bridge, its download server
  // and (when `tunnel`) its proven public address are there.
  bool start_program(std::unique_ptr<test::Program>& program, const std::string& name, bool tunnel) {
    const char* path = std::getenv("PATH");
    program = std::make_unique<test::Program>(
        dir.path, std::vector<std::string>{"--headless", "--http-bridge=127.0.0.1:0"},
        std::vector<std::string>{"XDG_DATA_HOME=" + dir.path.string(), "HOME=" + dir.path.string(),
                                 "XDG_CACHE_HOME=" + (dir.path / "cache").string(),
                                 "PATH=" + kFakeTunnels + ":" + (path ? path : "/usr/bin:/bin"),
                                 "FAKE_TUNNEL_LOG=" + tunnel_log().string()},
        name);
    if (!program->wait_for_stdout(R"(http://127\.0\.0\.1:\d+/\?token=\S+)", 20s)) return false;
    const std::string out = program->stdout_text();
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=(\S+))"))) return false;
    bridge_port_ = std::stoi(m[1].str());
    bridge_token_ = m[2].str();
    auto port = program->wait_for_stderr(R"(İndirme sunucusu dinliyor: port (\d+))", 20s);
    if (!port) return false;
    download_port_ = std::stoi(*port);
    return !tunnel || program->wait_for_stderr("Tünel hazır", 30s).has_value();
  }

  // One command through the bridge, as the page calls it; the answer object.
  json call(const std::string& command, const json& args) const {
    httplib::Client c("127.0.0.1", bridge_port_);
    c.set_read_timeout(120s);
    auto res = c.Post("/ipc/" + command, {{"X-Velmora-Token", bridge_token_}}, args.dump(), "application/json");
    if (!res) return json{{"transport", httplib::to_string(res.error())}};
    return json::parse(res->body, nullptr, false);
  }

  // The package's part file, once it exists and has grown between two looks; empty when
  // no build was seen within 20 s.
  std::optional<fs::path> growing_part() const {
    std::optional<std::uintmax_t> first;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(deliveries(), ec)) {
        if (e.path().filename().string().find(".part") == std::string::npos) continue;
        const std::uintmax_t size = fs::file_size(e.path(), ec);
        if (ec || size == 0) continue;
        if (first && size > *first) return e.path();
        if (!first) first = size;
      }
      std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
  }

  // Sends the wedding's files through the running program and kills it (SIGKILL) while its
  // package build is under way. A build after the link (`answered_first`) is killed once
  // the command has answered; its answer, else null.
  json kill_during_build(const std::string& wedding_id, bool answered_first) {
    std::unique_ptr<test::Program> first;
    EXPECT_TRUE(start_program(first, "velmora-killed", true)) << first->stderr_text();
    auto answer = std::async(std::launch::async, [&] {
      return call("send_test_delivery", {{"weddingId", wedding_id}});
    });
    json result;
    if (answered_first) result = answer.get();
    const auto part = growing_part();
    first->signal(SIGKILL);
    EXPECT_EQ(first->wait(10s), 128 + SIGKILL);
    EXPECT_TRUE(part) << "no package build was seen\n" << first->stderr_text();
    if (!answered_first) result = answer.get();
    killed_stderr_ = first->stderr_text();
    return result.contains("resolve") ? result["resolve"] : json();
  }

  // The same program started again on the data folder, once its start-up clean-up has run;
  // its download port, 0 when it did not get that far.
  int restart_program() {
    if (!start_program(program_, "velmora", false)) return 0;
    // The clean-up precedes the server's answers; its line says what it removed.
    if (!program_->wait_for_stderr("Yarım kalan (\\d+) teslimat paketi silindi", 20s)) return 0;
    return download_port_;
  }

  fs::path tunnel_log() const { return dir.path / "tunnels.log"; }

  void TearDown() override {
    if (program_) {
      program_->signal(SIGTERM);
      EXPECT_EQ(program_->wait(10s), 0) << program_->stderr_text();
    }
    // A stand-in tunnel that the killed program left, when no later run ended it.
    std::ifstream log(tunnel_log());
    for (std::string name, line; log >> name && std::getline(log, line);) {
      const pid_t pid = static_cast<pid_t>(std::atoi(line.c_str()));
      std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
      const std::string command{std::istreambuf_iterator<char>(cmdline), {}};
      if (pid > 0 && command.find(kFakeTunnels) != std::string::npos) ::kill(pid, SIGKILL);
    }
    DeliveryStudio::TearDown();
  }

  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(deliveries(), ec)) names.push_back(e.path().filename().string());
    return names;
  }

  std::unique_ptr<test::Program> program_;
  int bridge_port_ = 0;
  std::string bridge_token_;
  int download_port_ = 0;
  std::string killed_stderr_;
};

TEST_F(CrashDuringBuild, AZipBuildKilledLeavesNothingAndAFailedRow) {
  // 610 MiB in two files: built before the link.
  const std::string w = wedding_of_sparse_files({
      {"Gelin hazırlığı ve nikâh öncesi çekim — Çırağan Sarayı, İstanbul (1. kamera).MP4", 280ULL << 20},
      {"Düğün töreni, ilk dans ve pasta kesimi — Boğaziçi gece çekimi (2. kamera).MOV", 330ULL << 20},
  });
  const json answer = kill_during_build(w, false);
  EXPECT_TRUE(answer.is_null()) << "the command answered before the kill: " << answer;
  ASSERT_FALSE(leftovers().empty()) << "the killed build left its .part";
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries WHERE status = 'processing'"), 1);

  ASSERT_NE(restart_program(), 0) << program_->stderr_text();
  EXPECT_TRUE(leftovers().empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries WHERE status IN ('queued', 'processing')"), 0);
  auto db = state.db->lock();
  auto reason = db->query_row("SELECT error_msg FROM deliveries WHERE status = 'failed'",
                              [](const db::Statement& s) { return s.column_text(0); });
  ASSERT_TRUE(reason);
  EXPECT_EQ(*reason, kInterruptedBuild);
}

TEST_F(CrashDuringBuild, ABackgroundBuildKilledIsBuiltAgainFromAClearFolder) {
  // 1.25 GiB in two files: the link goes out at once, the package is built after it.
  const std::string w = wedding_of_sparse_files({
      {"Kına gecesi, gelin alma ve konvoy — Şişli'den Beşiktaş'a (1. kamera).MP4", 560ULL << 20},
      {"Düğün salonu girişi, nikâh kıyılışı ve halay — Kır Bahçesi (2. kamera).MOV", 720ULL << 20},
  });
  const json answer = kill_during_build(w, true);
  ASSERT_TRUE(answer.is_object()) << "the link did not come before the kill\n" << killed_stderr_;
  EXPECT_EQ(answer["delivery"]["status"], "sent");
  const std::string link = answer["delivery"]["link_url"];
  EXPECT_TRUE(link.starts_with("http://127.0.0.2:")) << link;
  ASSERT_FALSE(leftovers().empty());

  const int port = restart_program();
  ASSERT_NE(port, 0) << program_->stderr_text();
  EXPECT_TRUE(leftovers().empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries WHERE status = 'sent' AND packaging = 'lazy_zip'"), 1);

  // The customer follows the link the program signed: the page says the package is being
  // prepared, and its build starts again.
  const std::string token = percent_encode(*query_param(link, "t"));
  httplib::Client c("127.0.0.1", port);
  auto page = c.Get("/indir?t=" + token);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("/indir/durum?t="), std::string::npos);
  auto progress = c.Get("/indir/durum?t=" + token);
  ASSERT_TRUE(progress);
  EXPECT_NE(progress->body.find("\"failed\":false"), std::string::npos) << progress->body;
  EXPECT_NE(progress->body.find("\"ready\":false"), std::string::npos) << progress->body;

  // The package built again is whole: both files, each of its own size, in the one archive
  // the folder holds.
  for (int i = 0; i < 600 && progress && progress->body.find("\"ready\":true") == std::string::npos; ++i) {
    std::this_thread::sleep_for(100ms);
    progress = c.Get("/indir/durum?t=" + token);
  }
  ASSERT_TRUE(progress);
  ASSERT_NE(progress->body.find("\"ready\":true"), std::string::npos) << progress->body;
  const std::string id = answer["delivery"]["id"];
  ASSERT_EQ(leftovers(), std::vector<std::string>{id + ".zip"});
  const fs::path zip = deliveries() / (id + ".zip");
  EXPECT_EQ(count("SELECT zip_size FROM deliveries"), static_cast<std::int64_t>(fs::file_size(zip)));
  EXPECT_EQ(test::run_command("python3 -c 'import sys, zipfile\n"
                              "for i in zipfile.ZipFile(sys.argv[1]).infolist(): print(i.file_size, i.filename)' " +
                              test::shell_quoted(zip) + " | sort -n"),
            std::to_string(560ULL << 20) + " Kına gecesi, gelin alma ve konvoy — Şişli'den Beşiktaş'a (1. kamera).MP4\n" +
                std::to_string(720ULL << 20) +
                " Düğün salonu girişi, nikâh kıyılışı ve halay — Kır Bahçesi (2. kamera).MOV\n");
}

}  // namespace
}  // namespace velmora::delivery
