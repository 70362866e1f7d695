// The streamed ZIP writer, its archives checked with Info-ZIP's unzip.
#include "archive/zip_stream.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "archive/archive_fixture.hpp"

namespace velmora::archive {
namespace {

namespace fs = std::filesystem;
using testing::quoted;
using testing::run;
using testing::write_file;
using StreamedArchive = testing::ArchiveFiles;

// Clashes are found without regard to letter case: "A.JPG" meets "a.jpg" and becomes "A (2).JPG",
// so the next "a.jpg" has to take (3). The last input, "a (2).jpg", then meets that "A (2).JPG"
// and gets a number of its own.
TEST(FlatEntryNames, NumbersClashesAndKeepsNamesFlat) {
  EXPECT_EQ(flat_entry_names({"a.jpg", "A.JPG", "a.jpg", "b", "b", "x/y.jpg", "x\\y.jpg", "..",
                              ".profile", ".profile", "a (2).jpg"}),
            (std::vector<std::string>{"a.jpg", "A (2).JPG", "a (3).jpg", "b", "b (2)", "x_y.jpg",
                                      "x_y (2).jpg", "_", ".profile", ".profile (2)",
                                      "a (2) (2).jpg"}));
  // A control character in a file name is replaced too, so the package is still made.
  EXPECT_EQ(flat_entry_names({"gelin\tdans.mp4", "a\x01" "b\x7f.jpg", "satır\nsonu.jpg"}),
            (std::vector<std::string>{"gelin_dans.mp4", "a_b_.jpg", "satır_sonu.jpg"}));
  // The two differ just in the case of D and MP4; the first keeps its spelling and the second is
  // numbered.
  EXPECT_EQ(flat_entry_names({"Düğün.MP4", "düğün.mp4"}),
            (std::vector<std::string>{"Düğün.MP4", "düğün (2).mp4"}));
}

TEST_F(StreamedArchive, HasTheAnnouncedLengthAndTheSameContent) {
  ZipStream stream(files_);
  EXPECT_EQ(stream.entry_count(), 4u);
  const fs::path out = dir_.path / "stream.zip";
  std::ofstream file(out, std::ios::binary);
  std::uint64_t written = 0;
  ASSERT_TRUE(stream.write([&](const char* d, std::size_t n) {
    file.write(d, static_cast<std::streamsize>(n));
    // Counted in the sink, so the announced size is compared with what write() handed over, apart
    // from what reached the disk.
    written += n;
    return true;
  }));
  // Closing flushes the buffered tail, which the check of the archive needs.
  file.close();
  EXPECT_EQ(written, stream.size());
  expect_archive_holds_the_files(out);
}


TEST_F(StreamedArchive, HoldsMoreEntriesThanZip32Allows) {
  std::vector<ArchiveFile> many;
  // The classic end record counts entries in 16 bits, at most 65535, so 66000 entries need the
  // ZIP64 records.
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
  // unzip -Z1 prints one name a line, so the line count is the entry count.
  EXPECT_EQ(run("unzip -Z1 " + quoted(out) + " | wc -l"), "66000\n");
}


TEST_F(StreamedArchive, StopsWhenTheReaderGoesOrAFileChanges) {
  ZipStream stream(files_);
  std::size_t calls = 0;
  // The sink accepts two calls and refuses the third, which write() must report as false.
  EXPECT_FALSE(stream.write([&](const char*, std::size_t) { return ++calls < 3; }));
  // The file changes after the stream was built from it. This sink accepts everything, so the
  // false must come from the changed file.
  write_file(files_[2].source, "shorter now");
  EXPECT_FALSE(stream.write([](const char*, std::size_t) { return true; }));
}


}  // namespace
}  // namespace velmora::archive
