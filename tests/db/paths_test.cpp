#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <fstream>

#include "db/paths.hpp"
#include "db/test_support.hpp"

namespace fs = std::filesystem;
using velmora::test::ScopedEnv;
using velmora::test::TempDir;

TEST(DataDir, BaseFollowsXdgThenHomeThenPasswd) {
  TempDir tmp;
  const std::string xdg = (tmp.path / "xdg").string();
  const std::string home = (tmp.path / "home").string();
  passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  const fs::path passwd_base = fs::path(pw->pw_dir) / ".local" / "share";
  struct Case {
    std::optional<std::string> xdg, home;
    fs::path base;
  } cases[] = {
      {xdg, home, xdg},
      {"", home, fs::path(home) / ".local" / "share"},
      {"relative/dir", home, fs::path(home) / ".local" / "share"},  // XDG paths must be absolute
      {std::nullopt, home, fs::path(home) / ".local" / "share"},
      {std::nullopt, std::nullopt, passwd_base},
      {std::nullopt, "", passwd_base},
  };
  for (const auto& c : cases) {
    ScopedEnv x("XDG_DATA_HOME", c.xdg);
    ScopedEnv h("HOME", c.home);
    EXPECT_EQ(velmora::db::app_data_dir(), c.base / "Velmora") << c.xdg.value_or("(unset)");
    EXPECT_EQ(velmora::db::database_path(), c.base / "Velmora" / "velmora.db");
  }
}

TEST(DataDir, FormerNamesOnlyWhenTheNewOnesAreMissing) {
  struct Case {
    const char* name;
    std::vector<const char*> existing;  // made before the lookup; a trailing "/" is a folder
    const char* dir;
    const char* file;
  } cases[] = {
      {"fresh", {}, "Velmora", "velmora.db"},
      {"former install", {"Brisovandel/", "Brisovandel/brisovandel.db"}, "Brisovandel", "brisovandel.db"},
      {"former folder, no file", {"Brisovandel/"}, "Brisovandel", "velmora.db"},
      {"former folder, both files",
       {"Brisovandel/", "Brisovandel/brisovandel.db", "Brisovandel/velmora.db"}, "Brisovandel", "velmora.db"},
      {"both folders", {"Velmora/", "Brisovandel/", "Brisovandel/brisovandel.db"}, "Velmora", "velmora.db"},
      {"new folder, former file", {"Velmora/", "Velmora/brisovandel.db"}, "Velmora", "brisovandel.db"},
      {"a file named Velmora", {"Velmora", "Brisovandel/"}, "Velmora", "velmora.db"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    ScopedEnv x("XDG_DATA_HOME", tmp.path.string());
    for (std::string entry : c.existing) {
      if (entry.ends_with('/')) fs::create_directory(tmp.path / entry);
      else std::ofstream(tmp.path / entry) << "";
    }
    EXPECT_EQ(velmora::db::app_data_dir(), tmp.path / c.dir) << c.name;
    EXPECT_EQ(velmora::db::database_path(), tmp.path / c.dir / c.file) << c.name;
  }
}

TEST(DataDir, CreatedPrivateWithItsParents) {
  TempDir tmp;
  const fs::path dir = tmp.path / "a" / "b" / "Velmora";
  ASSERT_TRUE(velmora::db::create_data_dir(dir));
  for (const fs::path& p : {tmp.path / "a", tmp.path / "a" / "b", dir})
    EXPECT_EQ(fs::status(p).permissions(), fs::perms::owner_all) << p;

  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  ASSERT_TRUE(velmora::db::create_data_dir(dir));  // an existing folder is tightened
  EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all);

  std::ofstream(tmp.path / "Velmora") << "";
  auto made = velmora::db::create_data_dir(tmp.path / "Velmora");
  EXPECT_FALSE(made);
  auto opened = velmora::db::open_database(tmp.path / "Velmora" / "velmora.db");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "Failed to open SQLite database: unable to open database file");
}
