// Opening a produced report: only an existing PDF or Excel file inside a report folder
// opens, by its canonical path.
#include <gtest/gtest.h>

#include <fstream>

#include "ai/report_opener.hpp"
#include "db/test_support.hpp"

namespace velmora::ai {
namespace {

namespace fs = std::filesystem;

TEST(ReportOpener, OnlyReportsInReportFolders) {
  test::TempDir home;
  const fs::path downloads = home.path / "İndirilenler";
  const fs::path reports = downloads / "Velmora Raporlar";
  fs::create_directories(reports);
  fs::create_directories(home.path / "Downloads2");
  fs::create_directories(home.path / "Belgeler");
  for (const fs::path& p : {reports / "rapor.PDF", home.path / "Downloads2" / "rapor.pdf",
                            home.path / "Belgeler" / "rapor.pdf", downloads / "rapor.pdf", reports / "notlar.docx"})
    std::ofstream(p) << "x";
  fs::create_directories(reports / "klasor.pdf");
  fs::create_symlink(home.path / "Belgeler" / "rapor.pdf", reports / "kacis.pdf");
  const platform::KnownFolders known{.home = home.path, .downloads = downloads, .documents = home.path / "Belgeler"};

  const std::string refused = "Bu dosya konumu güvenlik nedeniyle açılamıyor";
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
    auto result = open_report_file(c.path, known, opener);
    if (c.want.empty()) EXPECT_TRUE(result && result->opened) << c.path;
    else EXPECT_EQ(result ? std::string("opened") : result.error().message, c.want) << c.path;
  }
  const auto calls = opener.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].target, fs::canonical(reports / "rapor.PDF").string());
}

}  // namespace
}  // namespace velmora::ai
