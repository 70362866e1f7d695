// A real kill -9 of a program in the middle of a package build, then the real program
// (`velmora --headless`) started on the same data folder: nothing left behind, no
// delivery 'processing' for ever, and the customer's page telling the truth.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/program.hpp"
#include "db/settings.hpp"
#include "delivery/delivery_service.hpp"
#include "delivery/link_token.hpp"
#include "delivery/links.hpp"
#include "delivery_fixture.hpp"

namespace velmora::delivery {
namespace {

using namespace std::chrono_literals;

class CrashDuringBuild : public test::DeliveryStudio {
 protected:
  std::filesystem::path deliveries() const { return dir.path / "Velmora" / "deliveries"; }

  // Sparse files: the build reads (and writes) real bytes, the test folder holds none.
  std::string wedding_of_sparse_files(std::uint64_t each) {
    const std::string id = make_wedding({{"gelin hazırlık.mp4", ""}, {"tören ve düğün.mp4", ""}});
    for (const auto& e : std::filesystem::directory_iterator(folder_of(1)))
      std::filesystem::resize_file(e.path(), each);
    auto scanned = scanner::index_wedding_files(state, id);
    EXPECT_TRUE(scanned);
    return id;
  }

  // Starts the helper program on our database and kills it (SIGKILL) as soon as its
  // package build has written its first bytes. False when no build was seen.
  bool kill_during_build(const std::string& wedding_id) {
    std::string helper = std::string(VELMORA_BINARY_DIR) + "/tests/delivery/delivery_crash_helper";
    std::string db_file = (dir.path / "Velmora" / "velmora.db").string();
    std::string wedding = wedding_id;
    char* argv[] = {helper.data(), db_file.data(), wedding.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return false;
    bool seen = false;
    for (int i = 0; i < 20000 && !seen; ++i) {  // 20 s at most
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(deliveries(), ec))
        if (e.path().string().find(".part") != std::string::npos && std::filesystem::file_size(e.path(), ec) > 0)
          seen = true;
      if (!seen) std::this_thread::sleep_for(1ms);
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return seen && WIFSIGNALED(status);
  }

  // Starts the program on the data folder (with our download secret, so that the links
  // the test signs are its own) and waits until its start-up clean-up has run; its
  // download port, 0 when it did not get that far.
  int restart_program() {
    {
      auto db = state.db->lock();
      EXPECT_TRUE(db::set_setting(db.conn(), "download_secret", std::string(kSecret)));
    }
    program_ = std::make_unique<test::Program>(
        dir.path, std::vector<std::string>{"--headless", "--download-port", "0"},
        std::vector<std::string>{"XDG_DATA_HOME=" + dir.path.string(), "HOME=" + dir.path.string(),
                                 "PATH=/nonexistent"});
    auto port = program_->wait_for_stderr(R"(İndirme sunucusu dinliyor: port (\d+))", 20s);
    if (!port) return 0;
    // The clean-up follows the server's start; its line says it has removed what it found.
    if (!program_->wait_for_stderr("Yarım kalan (\\d+) teslimat paketi silindi", 20s)) return 0;
    return std::stoi(*port);
  }
  void TearDown() override {
    if (program_) {
      program_->signal(SIGTERM);
      EXPECT_EQ(program_->wait(10s), 0) << program_->stderr_text();
    }
    DeliveryStudio::TearDown();
  }

  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(deliveries(), ec))
      names.push_back(e.path().filename().string());
    return names;
  }

  std::unique_ptr<test::Program> program_;
};

TEST_F(CrashDuringBuild, AZipBuildKilledLeavesNothingAndAFailedRow) {
  const std::string w = wedding_of_sparse_files(300LL << 20);  // 600 MiB: built before the link
  ASSERT_TRUE(kill_during_build(w));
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
  const std::string w = wedding_of_sparse_files(600LL << 20);  // 1.2 GiB: built after the link
  ASSERT_TRUE(kill_during_build(w));
  ASSERT_FALSE(leftovers().empty());
  const int port = restart_program();
  ASSERT_NE(port, 0) << program_->stderr_text();
  EXPECT_TRUE(leftovers().empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries WHERE status = 'sent' AND packaging = 'lazy_zip'"), 1);

  // The customer's page says the package is being prepared, and its build starts again.
  std::string id;
  {
    auto db = state.db->lock();
    id = *db->query_row("SELECT id FROM deliveries", [](const db::Statement& s) { return s.column_text(0); });
  }
  const std::string token = sign_link_token(state.download_secret, LinkKind::download, id,
                                            unix_seconds(system_clock().now()) + 3600);
  httplib::Client c("127.0.0.1", port);
  auto page = c.Get("/indir?t=" + percent_encode(token));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("/indir/durum?t="), std::string::npos);
  auto progress = c.Get("/indir/durum?t=" + percent_encode(token));
  ASSERT_TRUE(progress);
  EXPECT_NE(progress->body.find("\"failed\":false"), std::string::npos) << progress->body;
  EXPECT_NE(progress->body.find("\"ready\":false"), std::string::npos) << progress->body;
}

}  // namespace
}  // namespace velmora::delivery
