// Delivery packages built with libzip and the streamed gallery archive, both checked
// with Info-ZIP's unzip.
#include "delivery/packaging.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>

#include "db/test_support.hpp"
#include "delivery/zip_stream.hpp"
#include "peers/peer_process.hpp"

namespace velmora::delivery {
namespace {

namespace fs = std::filesystem;

using test::run_command;
std::string run(const std::string& cmd) { return run_command(cmd); }
std::string quoted(const fs::path& p) { return test::shell_quoted(p); }

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

void write_file(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

TEST(FlatEntryNames, NumbersClashesAndKeepsNamesFlat) {
  EXPECT_EQ(flat_entry_names({"a.jpg", "A.JPG", "a.jpg", "b", "b", "x/y.jpg", "x\\y.jpg", "..",
                              ".profile", ".profile", "a (2).jpg"}),
            (std::vector<std::string>{"a.jpg", "A (2).JPG", "a (3).jpg", "b", "b (2)", "x_y.jpg",
                                      "x_y (2).jpg", "_", ".profile", ".profile (2)",
                                      "a (2) (2).jpg"}));
  // A control character in a file name is replaced too: it no longer fails the package.
  EXPECT_EQ(flat_entry_names({"gelin\tdans.mp4", "a\x01" "b\x7f.jpg", "satır\nsonu.jpg"}),
            (std::vector<std::string>{"gelin_dans.mp4", "a_b_.jpg", "satır_sonu.jpg"}));
  EXPECT_EQ(flat_entry_names({"Düğün.MP4", "düğün.mp4"}),
            (std::vector<std::string>{"Düğün.MP4", "düğün (2).mp4"}));
}

class Packaging : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir_.path / "a" / "Gelin Çıkışı.jpg", random_bytes(300000, 1));
    write_file(dir_.path / "b" / "Gelin Çıkışı.jpg", random_bytes(1000, 2));
    write_file(dir_.path / "a" / "klip.mp4", random_bytes(2 << 20, 3));
    write_file(dir_.path / "a" / "boş.txt", "");
    files_ = {{dir_.path / "a" / "Gelin Çıkışı.jpg", "Gelin Çıkışı.jpg"},
              {dir_.path / "b" / "Gelin Çıkışı.jpg", "Gelin Çıkışı.jpg"},
              {dir_.path / "a" / "klip.mp4", "klip.mp4"},
              {dir_.path / "a" / "boş.txt", "boş.txt"}};
  }

  // Every entry of the archive is byte-identical to its source, stored, and unzip -t is
  // happy.
  void expect_archive_holds_the_files(const fs::path& zip) {
    EXPECT_NE(run("unzip -tq " + quoted(zip)).find("No errors detected"), std::string::npos);
    EXPECT_EQ(run("unzip -Z1 " + quoted(zip)),
              "Gelin Çıkışı.jpg\nGelin Çıkışı (2).jpg\nklip.mp4\nboş.txt\n");
    const std::string listing = run("unzip -Zs " + quoted(zip));  // method per entry
    std::size_t stored = 0;
    for (auto at = listing.find(" stor "); at != std::string::npos; at = listing.find(" stor ", at + 1))
      ++stored;
    EXPECT_EQ(stored, 4u) << listing;
    const std::pair<std::string, fs::path> pairs[] = {
        {"Gelin Çıkışı.jpg", files_[0].source},
        {"Gelin Çıkışı (2).jpg", files_[1].source},
        {"klip.mp4", files_[2].source},
        {"boş.txt", files_[3].source}};
    for (const auto& [entry, source] : pairs) {
      const std::string extracted = run("unzip -p " + quoted(zip) + " '" + entry + "'");
      std::ifstream in(source, std::ios::binary);
      const std::string original((std::istreambuf_iterator<char>(in)), {});
      EXPECT_TRUE(extracted == original) << entry;
    }
  }

  test::TempDir dir_;
  std::vector<PackageFile> files_;
};

TEST_F(Packaging, BuildsAStoredFlatZipUnderItsFinalNameOnlyWhenComplete) {
  const fs::path target = dir_.path / "deliveries" / "d1.zip";
  std::vector<double> steps;
  auto size = build_zip_package(files_, target, {}, [&](double d) { steps.push_back(d); });
  ASSERT_TRUE(size) << size.error().message;
  EXPECT_EQ(*size, fs::file_size(target));
  EXPECT_FALSE(fs::exists(partial_path(target)));
  EXPECT_FALSE(steps.empty());
  expect_archive_holds_the_files(target);
}

TEST_F(Packaging, AStoppedOrFailedBuildLeavesNothing) {
  const fs::path target = dir_.path / "deliveries" / "d2.zip";
  auto stopped = build_zip_package(files_, target, [] { return true; });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "Paket oluşturulamadı: işlem durduruldu");
  auto missing = files_;
  missing.push_back({dir_.path / "yok.jpg", "yok.jpg"});
  auto failed = build_zip_package(missing, target);
  ASSERT_FALSE(failed);
  // The file and the cause, in Turkish.
  EXPECT_EQ(failed.error().message, "Paket oluşturulamadı: yok.jpg okunamadı (dosya bulunamadı)");
  for (const auto& e : fs::directory_iterator(target.parent_path()))
    ADD_FAILURE() << "left behind: " << e.path();
}

TEST_F(Packaging, AFileNamedWithControlCharactersIsPackaged) {
  write_file(dir_.path / "c" / "gelin\tdans.mp4", random_bytes(5000, 7));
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
  for (const char* name : {"d1.zip", "d2.zip.part", "d3.zip.part.Ab12Cd", "notlar.part", "d4.zip.partly"})
    write_file(folder / name, "x");
  EXPECT_EQ(remove_unfinished_packages(folder), 2u);
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(folder)) kept.push_back(e.path().filename().string());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"d1.zip", "d4.zip.partly", "notlar.part"}));
}

TEST_F(Packaging, StreamedArchiveHasTheAnnouncedLengthAndTheSameContent) {
  ZipStream stream(files_);
  EXPECT_EQ(stream.entry_count(), 4u);
  const fs::path out = dir_.path / "stream.zip";
  std::ofstream file(out, std::ios::binary);
  std::uint64_t written = 0;
  ASSERT_TRUE(stream.write([&](const char* d, std::size_t n) {
    file.write(d, static_cast<std::streamsize>(n));
    written += n;
    return true;
  }));
  file.close();
  EXPECT_EQ(written, stream.size());
  expect_archive_holds_the_files(out);
}

TEST_F(Packaging, StreamedArchiveWithMoreEntriesThanZip32Allows) {
  std::vector<PackageFile> many;
  for (int i = 0; i < 66000; ++i) many.push_back({files_[3].source, "boş.txt"});
  ZipStream stream(many);
  const fs::path out = dir_.path / "many.zip";
  std::ofstream file(out, std::ios::binary);
  ASSERT_TRUE(stream.write([&](const char* d, std::size_t n) {
    file.write(d, static_cast<std::streamsize>(n));
    return true;
  }));
  file.close();
  EXPECT_EQ(fs::file_size(out), stream.size());
  EXPECT_NE(run("unzip -tq " + quoted(out)).find("No errors detected"), std::string::npos);
  EXPECT_EQ(run("unzip -Z1 " + quoted(out) + " | wc -l"), "66000\n");
}

TEST_F(Packaging, PackagesGoPastTheLimitsOfZip32) {
  // More entries than a ZIP32 directory can count: libzip writes the ZIP64 records.
  std::vector<PackageFile> many;
  for (int i = 0; i < 66000; ++i) many.push_back({files_[3].source, "boş.txt"});
  const fs::path target = dir_.path / "many.zip";
  auto size = build_zip_package(many, target);
  ASSERT_TRUE(size) << size.error().message;
  EXPECT_NE(run("unzip -tq " + quoted(target)).find("No errors detected"), std::string::npos);
  EXPECT_EQ(run("unzip -Z1 " + quoted(target) + " | wc -l"), "66000\n");
  EXPECT_EQ(run("unzip -Z1 " + quoted(target) + " | tail -1"), "boş (66000).txt\n");
}

TEST_F(Packaging, AStreamStopsWhenTheReaderGoesOrAFileChanges) {
  ZipStream stream(files_);
  std::size_t calls = 0;
  EXPECT_FALSE(stream.write([&](const char*, std::size_t) { return ++calls < 3; }));
  write_file(files_[2].source, "shorter now");
  EXPECT_FALSE(stream.write([](const char*, std::size_t) { return true; }));
}

}  // namespace
}  // namespace velmora::delivery
