// A save killed half way (kill -9 of the program) leaves the earlier report as it was,
// and the database is not held while a report is written.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <thread>

#include "report_fixture.hpp"
#include "reports/pdf_report.hpp"

extern char** environ;

namespace velmora::reports::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using ReportKilledExport = ReportTest;

TEST_F(ReportKilledExport, TheEarlierReportSurvivesAKillDuringTheSave) {
  audit_entries(5000);
  const fs::path folder = dir.path / "raporlar";
  fs::create_directories(folder);
  const fs::path dest = folder / "kvkk.pdf";
  { std::ofstream(dest) << "önceki rapor"; }

  const std::string cli = std::string(VELMORA_BINARY_DIR) + "/velmora-cli";
  const std::string data = data_dir.string(), args = export_args("audit", dest);
  const char* argv[] = {cli.c_str(), "--data-dir", data.c_str(), "invoke", "export_report_pdf", args.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, cli.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);

  // Waits (at most 20 s) until the document is being written beside the target.
  bool writing = false;
  for (int i = 0; i < 2000 && !writing; ++i) {
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename().string().starts_with(".kvkk.pdf.") && fs::file_size(entry.path()) > 0)
        writing = true;
    if (!writing) std::this_thread::sleep_for(10ms);
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(writing) << "the export never started writing";
  ASSERT_TRUE(WIFSIGNALED(status)) << "the export ended before it was killed";
  EXPECT_EQ(read_file(dest), "önceki rapor");
}

// The rows are read under the database lock; the document is laid out and written
// without it, so other database work goes on meanwhile.
TEST_F(ReportKilledExport, TheDatabaseIsFreeWhileTheDocumentIsWritten) {
  audit_entries(5000);
  const fs::path dest = dir.path / "kvkk.pdf";
  std::atomic<bool> done = false;
  std::jthread exporter([&] {
    EXPECT_TRUE(reports::export_pdf_report(*db, "audit", dest, clock));
    done = true;
  });
  const auto temporary = [&]() -> std::optional<fs::path> {
    for (const auto& entry : fs::directory_iterator(dir.path))
      if (entry.path().filename().string().starts_with(".kvkk.pdf.")) return entry.path();
    return std::nullopt;
  };
  std::optional<fs::path> writing;
  for (int i = 0; i < 2000 && !writing && !done; ++i) {
    writing = temporary();
    if (!writing) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(writing) << "the export never started writing";
  {
    auto guard = db->lock();
    // Held until the file was renamed into place, the lock would come only after it.
    EXPECT_TRUE(fs::exists(*writing)) << "the lock was held until the file was written";
  }
}

}  // namespace
}  // namespace velmora::reports::testing
