#include "platform/known_folders.hpp"

#include <gtest/gtest.h>

#include <map>

#include "platform/temp_dir.hpp"

namespace velmora::platform {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

TEST(KnownFolders, ParsesUserDirLines) {
  struct Case {
    const char* text;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/İndirilenler\"\n", "/home/ayse/İndirilenler"},
      {"XDG_DOWNLOAD_DIR=\"/mnt/arşiv/indir\"", "/mnt/arşiv/indir"},
      {"XDG_DOWNLOAD_DIR=\"$HOME\"", std::nullopt},  // home itself: disabled
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Gelen \\\"Dosyalar\\\"\"", "/home/ayse/Gelen \"Dosyalar\""},
      {"  XDG_DOWNLOAD_DIR=\"$HOME/a\"\r\n", "/home/ayse/a"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"", "/home/ayse/b"},
      {"# XDG_DOWNLOAD_DIR=\"$HOME/yorum\"", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"indirilenler\"", std::nullopt},   // neither $HOME nor absolute
      {"XDG_DOWNLOAD_DIR=\"$HOMEX/a\"", std::nullopt},
      {"XDG_DOWNLOAD_DIR=$HOME/tırnaksız", std::nullopt},
      {"XDG_DOWNLOAD_DIRS=\"$HOME/a\"", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Belgeler\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_user_dir(c.text, "XDG_DOWNLOAD_DIR", "/home/ayse"), c.expected) << c.text;
}

TEST(KnownFolders, ReadsTurkishUserDirs) {
  TempDir home;
  fs::copy_file(fs::path(VELMORA_TEST_DIR) / "platform/fixtures/user-dirs.dirs",
                (fs::create_directories(home / ".config"), home / ".config/user-dirs.dirs"));
  KnownFolders folders = read_known_folders(env_of({{"HOME", home.path().string()}}));
  EXPECT_EQ(folders.home, home.path());
  EXPECT_EQ(folders.downloads, home / "İndirilenler");
  EXPECT_EQ(folders.documents, home / "Belgeler");
  EXPECT_EQ(folders.data_home, home / ".local/share");
  EXPECT_EQ(folders.config_home, home / ".config");
  EXPECT_EQ(folders.temp, "/tmp");
}

TEST(KnownFolders, FollowsXdgVariablesAndFallsBack) {
  TempDir home;
  testing::write_file(home / "conf/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/srv/belgeler\"\n");
  KnownFolders folders = read_known_folders(env_of({{"HOME", home.path().string()},
                                                    {"XDG_CONFIG_HOME", (home / "conf").string()},
                                                    {"XDG_DATA_HOME", "/veri"},
                                                    {"TMPDIR", "/gecici"}}));
  EXPECT_EQ(folders.data_home, "/veri");
  EXPECT_EQ(folders.documents, "/srv/belgeler");
  EXPECT_EQ(folders.downloads, home / "Downloads");  // no line for it
  EXPECT_EQ(folders.temp, "/gecici");

  // Relative XDG values and TMPDIR are ignored.
  folders = read_known_folders(env_of({{"HOME", home.path().string()},
                                       {"XDG_DATA_HOME", "veri"},
                                       {"TMPDIR", "gecici"}}));
  EXPECT_EQ(folders.data_home, home / ".local/share");
  EXPECT_EQ(folders.temp, "/tmp");
}

TEST(KnownFolders, TakesHomeFromPasswdWithoutHome) {
  KnownFolders folders = read_known_folders(env_of({}));
  ASSERT_TRUE(folders.home.has_value());
  EXPECT_TRUE(folders.home->is_absolute());
  EXPECT_EQ(folders.downloads, *folders.home / "Downloads");
}

TEST(KnownFolders, FindsTheRunningProgram) {
  auto path = executable_path();
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->filename(), "test_platform");
}

}  // namespace
}  // namespace velmora::platform
