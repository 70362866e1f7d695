// Four files of a delivery in a temporary folder (two of one name, a video, an empty
// file), and the check that an archive holds them: stored, byte for byte, under their
// flat names, as Info-ZIP's unzip reads it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive/zip_stream.hpp"
#include "db/test_support.hpp"
#include "peers/peer_process.hpp"

namespace velmora::archive::testing {

namespace fs = std::filesystem;

using velmora::test::run_command;
inline std::string run(const std::string& cmd) { return run_command(cmd); }
inline std::string quoted(const fs::path& p) { return velmora::test::shell_quoted(p); }

inline std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

inline void write_file(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

class ArchiveFiles : public ::testing::Test {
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

  velmora::test::TempDir dir_;
  std::vector<ArchiveFile> files_;
};

}  // namespace velmora::archive::testing
