// The whole road of an update through the program built with the test hooks: a copy of
// it installs a signed package from the fake service, exits, and its helper swaps the
// executable and starts the new version. And the helper's refusals on its own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "app/program.hpp"
#include "db/test_support.hpp"
#include "update_fakes.hpp"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#ifdef VELMORA_HOOKS_PROGRAM

std::string contents(const fs::path& path) { return read_file(path); }

// The descriptors the helper of `program` holds all through its life (other test runs on
// the machine start helpers of their own), with what they name, watched for at most `limit`.
// An inherited descriptor stays open from its first instant to its last; the ones it opens
// for a moment (the loader's libraries, the package while it is checked, the pipe of the
// version check) are missing from some look, the more so on a loaded machine.
std::optional<std::map<int, std::string>> helper_descriptors(const fs::path& program,
                                                            std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::optional<std::map<int, std::string>> always;
  while (std::chrono::steady_clock::now() < deadline) {
    std::optional<std::map<int, std::string>> seen;
    for (const auto& proc : fs::directory_iterator("/proc")) {
      const std::string cmdline = read_file(proc.path() / "cmdline");
      if (!cmdline.starts_with(program.string() + '\0' + "--apply-update")) continue;
      std::map<int, std::string> fds;
      std::error_code error;
      for (const auto& fd : fs::directory_iterator(proc.path() / "fd", error)) {
        std::error_code unreadable;
        const std::string target = fs::read_symlink(fd.path(), unreadable).string();
        // The helper's own handle on the process it waits for is no inherited descriptor.
        if (target == "anon_inode:[pidfd]") continue;
        fds.emplace(std::stoi(fd.path().filename().string()), unreadable ? "?" : target);
      }
      if (!error) seen = std::move(fds);
    }
    if (!seen && always) break;  // the helper has gone on to the new version
    if (seen && !always) always = std::move(seen);
    else if (seen) std::erase_if(*always, [&](const auto& fd) {
      const auto now = seen->find(fd.first);
      return now == seen->end() || now->second != fd.second;
    });
    std::this_thread::sleep_for(5ms);
  }
  return always;
}

class UpdateRoad : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path bin = dir.path / "bin";
  fs::path program = bin / "velmora";
  fs::path data = dir.path / "data" / "Velmora";
  std::string package = contents(VELMORA_UPDATE_PACKAGE);
  UpdateKey key;
  FakeService service;

  void SetUp() override {
    fs::create_directories(bin);
    fs::create_directories(data);
    fs::copy_file(VELMORA_HOOKS_PROGRAM, program);
    fs::permissions(program, fs::perms::owner_all);
    ASSERT_GE(package.size(), 102'400u);
  }
};

TEST_F(UpdateRoad, InstallsHandsOverAndStartsTheNewVersion) {
  service.latest = [&](const httplib::Request&, httplib::Response& rs) {
    rs.set_content(fmt::format(R"({{"version":"0.1.17","notes":"- yeni","linux":"{}/velmora-0.1.17","linux_sig":"{}"}})",
                               service.base(), key.sign("0.1.17", package)),
                   "application/json");
  };
  service.package = [&](const httplib::Request&, httplib::Response& rs) {
    rs.set_content(package, "application/octet-stream");
  };
  const std::string old_binary = contents(program);
  const fs::path marker = dir.path / "marker";
  Program velmora(dir.path, {"--headless", "--download-port", "0", "--http-bridge=127.0.0.1:0"},
                  {"XDG_DATA_HOME=" + (dir.path / "data").string(),
                   "VELMORA_TEST_SERVICE_URL=" + service.base(),
                   "VELMORA_TEST_UPDATE_KEY=" + key.public_pem(), "VELMORA_TEST_MARKER=" + marker.string()},
                  "velmora", program);
  const auto port = velmora.wait_for_stdout(R"(http://127\.0\.0\.1:(\d+)/)", 10s);
  ASSERT_TRUE(port) << velmora.stderr_text();
  const std::string token = *velmora.wait_for_stdout(R"(token=(\S+))", 1s);
  httplib::Client client("127.0.0.1", std::stoi(*port));
  client.set_read_timeout(30s);
  auto answer = client.Post("/ipc/install_app_update_cmd", {{"X-Velmora-Token", token}},
                            R"({"downloadUrl":null})", "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, R"({"resolve":"restart"})") << velmora.stderr_text();

  const auto fds = helper_descriptors(program, 3s);
  ASSERT_TRUE(fds);
  std::set<int> numbers;
  std::string named;
  for (const auto& [fd, target] : *fds) {
    numbers.insert(fd);
    named += fmt::format("{} -> {}\n", fd, target);
  }
  EXPECT_EQ(numbers, (std::set<int>{0, 1, 2})) << named;
  EXPECT_EQ(velmora.wait(5s), 0) << velmora.stderr_text();

  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(marker)) << read_file(data / "update.log");
  EXPECT_EQ(contents(program), package);
  EXPECT_EQ(contents(bin / "velmora.old"), old_binary);
  EXPECT_FALSE(fs::exists(bin / "velmora.new"));
  for (const auto& entry : fs::directory_iterator(data))
    EXPECT_FALSE(entry.path().filename().string().starts_with("update-")) << entry.path();
}

TEST_F(UpdateRoad, HelperRefusesALinkAndABadSignature) {
  const fs::path folder = data / "update-test01";
  fs::create_directories(folder);
  std::ofstream(folder / "Velmora-update", std::ios::binary) << package;
  const fs::path victim = dir.path / "victim";
  std::ofstream(victim) << "dokunma";
  const std::string old_binary = contents(program);

  // A process that has already ended.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);

  const struct {
    const char* name;
    bool plant_link;
    std::string signature;
  } cases[] = {
      {"link at .new", true, key.sign("0.1.17", package)},
      {"foreign signature", false, UpdateKey().sign("0.1.17", package)},
  };
  for (const auto& c : cases) {
    fs::create_directories(folder);
    std::ofstream(folder / "Velmora-update", std::ios::binary) << package;
    if (c.plant_link) fs::create_symlink(victim, bin / "velmora.new");
    Program helper(dir.path, {"--apply-update", std::to_string(gone), folder.string(), "0.1.17", c.signature},
                   {"VELMORA_TEST_UPDATE_KEY=" + key.public_pem()}, "helper", program);
    EXPECT_EQ(helper.wait(10s), 1) << c.name;
    EXPECT_EQ(contents(victim), "dokunma") << c.name;
    EXPECT_EQ(contents(program), old_binary) << c.name;
    EXPECT_FALSE(fs::exists(bin / "velmora.old")) << c.name;
    fs::remove(bin / "velmora.new");
  }
  const std::string log = read_file(data / "update.log");
  EXPECT_NE(log.find("velmora.new yazılamadı"), std::string::npos) << log;
  EXPECT_NE(log.find("paketin imzası doğrulanamadı"), std::string::npos) << log;
}

#endif

}  // namespace
}  // namespace velmora::test
