// Opening a produced report: only an existing PDF or Excel file inside a report folder
// opens, by its canonical path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include "ai/report_opener.hpp"
#include "db/test_support.hpp"

namespace velmora::ai {
namespace {

namespace fs = std::filesystem;

// Drives open_report_file against real files in temporary folders and checks two results: the
// error text it returns and what reached the opener. In the first two tests a recording opener
// stands in for the desktop, so no program starts, and the recorded calls show which paths got
// through. The third test uses the system opener with a private desktop set up from files and XDG
// variables, then reads what the launched script wrote. The known folders and the data folder
// passed to each call decide which folder counts as the report folder.
TEST(ReportOpener, OnlyReportsInReportFolders) {
  test::TempDir home;
  const fs::path downloads = home.path / "İndirilenler";
  const fs::path reports = downloads / "Velmora Raporlar";
  fs::create_directories(reports);
  fs::create_directories(home.path / "Downloads2");
  fs::create_directories(home.path / "Belgeler");
  // The content is a bare "x", so the file that opens below does so by its name and place. The
  // capital extension of the first one shows that letter case does not matter.
  for (const fs::path& p : {reports / "rapor.PDF", home.path / "Downloads2" / "rapor.pdf",
                            home.path / "Belgeler" / "rapor.pdf", downloads / "rapor.pdf", reports / "notlar.docx"})
    std::ofstream(p) << "x";
  // A folder with a PDF name: the extension alone must not be enough, the path has to be a file.
  fs::create_directories(reports / "klasor.pdf");
  // The link lies in the report folder but its target does not, so the location has to be checked
  // after links are resolved.
  fs::create_symlink(home.path / "Belgeler" / "rapor.pdf", reports / "kacis.pdf");
  const platform::KnownFolders known{.home = home.path, .downloads = downloads, .documents = home.path / "Belgeler"};

  const std::string refused = "Bu dosya konumu güvenlik nedeniyle açılamıyor";
  // The messages also fix the order of the checks. A missing .docx is reported as not found, not
  // as a wrong type, so existence is tested before the type. The path with ".." starts with the
  // report folder as text, yet it resolves to rapor.pdf one level above and is refused.
  const struct {
    std::string path;
    std::string want;  // "" when it opens
  } cases[] = {
      {"   ", "Dosya yolu boş"},
      {(reports / "yok.docx").string(), "Dosya bulunamadı: " + (reports / "yok.docx").string()},
      {" " + (reports / "rapor.PDF").string() + " ", ""},
      {(reports / "notlar.docx").string(), "Yalnızca PDF ve Excel dosyaları açılabilir"},
      {(reports / "klasor.pdf").string(), "Yalnızca PDF ve Excel dosyaları açılabilir"},
      {(reports / ".." / "rapor.pdf").string(), refused},
      {(reports / "kacis.pdf").string(), refused},
      {(home.path / "Downloads2" / "rapor.pdf").string(), refused},
      {(home.path / "Belgeler" / "rapor.pdf").string(), refused},
  };
  platform::RecordingOpener opener;
  for (const auto& c : cases) {
    // The data folder "veri" is not created in this test, so the call also has to cope with one
    // that is not on disk.
    auto result = open_report_file(c.path, known, home.path / "veri", opener);
    if (c.want.empty()) EXPECT_TRUE(result && result->opened) << c.path;
    else EXPECT_EQ(result ? std::string("opened") : result.error().message, c.want) << c.path;
  }
  // Nine paths went in and one reached the opener, so each refusal comes before the opener is
  // called.
  const auto calls = opener.calls();
  ASSERT_EQ(calls.size(), 1u);
  // The path was given with a space on both sides; the opener receives it trimmed and canonical.
  EXPECT_EQ(calls[0].target, fs::canonical(reports / "rapor.PDF").string());
}

// Without a Downloads folder the reports are written into the data folder's report
// folder, and open from there.
TEST(ReportOpener, TheDataFolderReportsOpenWithoutADownloadsFolder) {
  test::TempDir home;
  const fs::path data = home.path / "veri";
  fs::create_directories(data / "Velmora Raporlar");
  std::ofstream(data / "Velmora Raporlar" / "rapor.pdf") << "x";
  std::ofstream(data / "velmora.db") << "x";
  std::ofstream(data / "rapor.pdf") << "x";
  platform::RecordingOpener opener;
  // With downloads left empty, the report folder is looked for under the data folder.
  const platform::KnownFolders without{.home = home.path};
  EXPECT_TRUE(open_report_file((data / "Velmora Raporlar" / "rapor.pdf").string(), without, data, opener));
  auto outside = open_report_file((data / "rapor.pdf").string(), without, data, opener);
  // The refusal has to be certain here, because error() is read on the next line.
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message, "Bu dosya konumu güvenlik nedeniyle açılamıyor");
  // With a Downloads folder, the data folder's is not a report folder.
  const platform::KnownFolders with{.home = home.path, .downloads = home.path / "Downloads"};
  // The file that opened above is now refused: a Downloads folder that is set replaces the
  // fallback, even though this one was not created.
  EXPECT_FALSE(open_report_file((data / "Velmora Raporlar" / "rapor.pdf").string(), with, data, opener));
  // Still one call after three attempts, so neither refusal reached the opener.
  EXPECT_EQ(opener.calls().size(), 1u);
}

// Through the desktop's own default program: a recorder that GIO finds as the PDF handler
// of a private desktop. A file name that a shell would run arrives as one argument.
TEST(ReportOpener, ASystemOpenerHandsTheNameOverAsOneArgument) {
  using namespace std::chrono_literals;
  test::TempDir home;
  const fs::path apps = home.path / "data" / "applications";
  const fs::path config = home.path / "config";
  const fs::path reports = home.path / "Downloads" / "Velmora Raporlar";
  fs::create_directories(apps);
  fs::create_directories(config);
  fs::create_directories(reports);
  const fs::path recorder = home.path / "recorder.sh";
  const fs::path record = home.path / "record.txt";
  // The script writes the argument count and then one argument a line. It writes to a .part file
  // and renames it, so the wait below cannot see the record before it is complete.
  std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record.string() << ".part'\nmv '"
                          << record.string() << ".part' '" << record.string() << "'\n";
  // The desktop entry runs the script directly, which needs the execute permission.
  fs::permissions(recorder, fs::perms::owner_all);
  std::ofstream(apps / "velmora-recorder.desktop")
      << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << recorder.string()
      << " %f\nMimeType=application/pdf;\n";
  // Makes the recorder the default for PDF files, so the choice does not depend on the programs
  // installed on the machine.
  std::ofstream(config / "mimeapps.list") << "[Default Applications]\napplication/pdf=velmora-recorder.desktop\n";
  // A shell would split this name at the space and run the touch command inside it.
  const fs::path report = reports / "rapor $(touch pwned).pdf";
  std::ofstream(report) << "%PDF-1.4\n";
  ::setenv("XDG_DATA_HOME", (home.path / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::setenv("XDG_DATA_DIRS", "/usr/share", 1);
  // The touch command has a relative name, so a file it made would land in the working directory.
  // Setting that to the temporary home puts it where the last check looks. The directory and the
  // variables above stay changed for the whole process.
  fs::current_path(home.path);

  platform::SystemOpener opener;
  const platform::KnownFolders known{.home = home.path, .downloads = home.path / "Downloads"};
  auto result = open_report_file(report.string(), known, home.path / "veri", opener);
  ASSERT_TRUE(result) << result.error().message;
  // The opener can return before the script has run, so the test polls every 20 ms for up to 10
  // seconds. On a timeout the text stays empty and the comparison fails.
  for (auto waited = 0ms; !fs::exists(record) && waited < 10s; waited += 20ms) std::this_thread::sleep_for(20ms);
  std::ifstream in(record);
  std::stringstream text;
  text << in.rdbuf();
  // "1" is the argument count: the name was not split, and its special characters arrived
  // unchanged.
  EXPECT_EQ(text.str(), "1\n" + fs::canonical(report).string() + "\n");
  for (const fs::path& dir : {home.path, reports, home.path / "data"}) EXPECT_FALSE(fs::exists(dir / "pwned")) << dir;
}

}  // namespace
}  // namespace velmora::ai
