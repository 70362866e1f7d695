// Delivery packages, checked with Info-ZIP's unzip.
#include "delivery/packaging.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "archive/archive_fixture.hpp"

namespace velmora::delivery {
namespace {

namespace fs = std::filesystem;
using archive::testing::quoted;
using archive::testing::random_bytes;
using archive::testing::run;
using archive::testing::write_file;
using Packaging = archive::testing::ArchiveFiles;

TEST_F(Packaging, BuildsAStoredFlatZipUnderItsFinalNameOnlyWhenComplete) {
  const fs::path target = dir_.path / "deliveries" / "d1.zip";
  std::vector<double> steps;
  // The empty third argument means that nothing asks the build to stop. The fourth collects the
  // progress reports, of which at least one must come.
  auto size = build_zip_package(files_, target, {}, [&](double d) { steps.push_back(d); });
  ASSERT_TRUE(size) << size.error().message;
  EXPECT_EQ(*size, fs::file_size(target));
  EXPECT_FALSE(fs::exists(partial_path(target)));
  EXPECT_FALSE(steps.empty());
  expect_archive_holds_the_files(target);
}

TEST_F(Packaging, AStoppedOrFailedBuildLeavesNothing) {
  const fs::path target = dir_.path / "deliveries" / "d2.zip";
  // This callback asks for a stop as soon as it is consulted.
  auto stopped = build_zip_package(files_, target, [] { return true; });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "Paket oluşturulamadı: işlem durduruldu");
  auto missing = files_;
  // The missing file comes last, behind files that do exist, and still fails the package as a
  // whole.
  missing.push_back({dir_.path / "yok.jpg", "yok.jpg"});
  auto failed = build_zip_package(missing, target);
  ASSERT_FALSE(failed);
  // The file and the cause, in Turkish.
  EXPECT_EQ(failed.error().message, "Paket oluşturulamadı: yok.jpg okunamadı (dosya bulunamadı)");
  // Looks at everything in the folder, since a partial file under another name would be a leftover
  // as well. The iterator throws if the folder does not exist.
  for (const auto& e : fs::directory_iterator(target.parent_path()))
    ADD_FAILURE() << "left behind: " << e.path();
}

TEST_F(Packaging, AFileNamedWithControlCharactersIsPackaged) {
  write_file(dir_.path / "c" / "gelin\tdans.mp4", random_bytes(5000, 7));
  // The tab stands in both the source path and the name wanted in the archive. The source must be
  // opened under its real name, while the entry is listed below with "_" in place of the tab.
  const std::vector<PackageFile> files{{dir_.path / "c" / "gelin\tdans.mp4", "gelin\tdans.mp4"},
                                       files_[2]};
  const fs::path target = dir_.path / "deliveries" / "d3.zip";
  auto size = build_zip_package(files, target);
  ASSERT_TRUE(size) << size.error().message;
  EXPECT_NE(run("unzip -tq " + quoted(target)).find("No errors detected"), std::string::npos);
  EXPECT_EQ(run("unzip -Z1 " + quoted(target)), "gelin_dans.mp4\nklip.mp4\n");
}

TEST_F(Packaging, StartUpRemovesOnlyWhatUnfinishedBuildsLeft) {
  const fs::path folder = dir_.path / "deliveries";
  // Only a ".zip.part" ending, alone or followed by a dot and a suffix, marks an unfinished build.
  // "notlar.part" has no ".zip" and "d4.zip.partly" goes on without a dot, so both stay.
  for (const char* name : {"d1.zip", "d2.zip.part", "d3.zip.part.Ab12Cd", "notlar.part", "d4.zip.partly"})
    write_file(folder / name, "x");
  EXPECT_EQ(remove_unfinished_packages(folder), 2u);
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(folder)) kept.push_back(e.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted before the comparison.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"d1.zip", "d4.zip.partly", "notlar.part"}));
}

TEST_F(Packaging, PackagesGoPastTheLimitsOfZip32) {
  // More entries than a ZIP32 directory can count: the archive takes the ZIP64 records.
  std::vector<PackageFile> many;
  // The entry count of ZIP32 has 16 bits and ends at 65535. The entries all ask for the same name,
  // so the builder must also tell them apart, and the last one is expected to carry the number
  // 66000.
  for (int i = 0; i < 66000; ++i) many.push_back({files_[3].source, "boş.txt"});
  const fs::path target = dir_.path / "many.zip";
  auto size = build_zip_package(many, target);
  ASSERT_TRUE(size) << size.error().message;
  EXPECT_NE(run("unzip -tq " + quoted(target)).find("No errors detected"), std::string::npos);
  EXPECT_EQ(run("unzip -Z1 " + quoted(target) + " | wc -l"), "66000\n");
  EXPECT_EQ(run("unzip -Z1 " + quoted(target) + " | tail -1"), "boş (66000).txt\n");
}

}  // namespace
}  // namespace velmora::delivery
