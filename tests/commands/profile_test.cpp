// Onboarding flag and profile picture through the dispatcher.
#include <gtest/gtest.h>

#include <fstream>

#include "command_fixture.hpp"
#include "db/settings.hpp"

namespace velmora::commands {
namespace {

namespace fs = std::filesystem;

class Profile : public testing::CommandTest {
 protected:
  fs::path picture(const std::string& name, const std::string& bytes = "picture") {
    const fs::path p = dir.path / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::vector<std::string> avatars() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(data_dir)) {
      const std::string n = e.path().filename().string();
      if (n.starts_with("profile-avatar") || n.starts_with(".profile-avatar")) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string stored_path() {
    auto guard = db->lock();
    return db::load_settings(*guard).profile_image_path;
  }
  static std::string args(const fs::path& p) {
    return records::write_json(records::Json{{"sourcePath", p.string()}});
  }
};

TEST_F(Profile, OnboardingFlagIsSetOnlyByTheExactTextTrue) {
  EXPECT_EQ(resolved("is_onboarding_complete"), "false");
  EXPECT_EQ(resolved("complete_onboarding"), "null");
  EXPECT_EQ(resolved("is_onboarding_complete"), "true");
  EXPECT_EQ(resolved("reset_onboarding"), "null");
  EXPECT_EQ(resolved("is_onboarding_complete"), "false");
  sql("UPDATE settings SET value = 'TRUE' WHERE key = 'onboarding_complete'");
  EXPECT_EQ(resolved("is_onboarding_complete"), "false");
}

TEST_F(Profile, APngThenAJpgLeavesOneFileAndItsPath) {
  const fs::path png = picture("logo.PNG", "png-bytes");
  const std::string png_dest = (data_dir / "profile-avatar.png").string();
  EXPECT_EQ(resolved("set_profile_image",
                     records::write_json(records::Json{{"sourcePath", "  " + png.string() + " "}})),
            records::to_json(png_dest));
  EXPECT_EQ(avatars(), std::vector<std::string>{"profile-avatar.png"});
  EXPECT_EQ(stored_path(), png_dest);

  const std::string jpg_dest = (data_dir / "profile-avatar.jpg").string();
  EXPECT_EQ(resolved("set_profile_image", args(picture("me.jpg", "jpg-bytes"))),
            records::to_json(jpg_dest));
  EXPECT_EQ(avatars(), std::vector<std::string>{"profile-avatar.jpg"});
  EXPECT_EQ(stored_path(), jpg_dest);
  std::ifstream in(jpg_dest);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "jpg-bytes");

  // Choosing the stored picture again keeps it.
  EXPECT_EQ(resolved("set_profile_image", args(jpg_dest)), records::to_json(jpg_dest));
  EXPECT_EQ(avatars(), std::vector<std::string>{"profile-avatar.jpg"});

  EXPECT_EQ(resolved("clear_profile_image"), "null");
  EXPECT_TRUE(avatars().empty());
  EXPECT_EQ(stored_path(), "");
}

TEST_F(Profile, RefusedPicturesChangeNothing) {
  ASSERT_NE(resolved("set_profile_image", args(picture("old.png"))), "");
  const std::string before = stored_path();
  struct Case {
    fs::path source;
    const char* text;
  };
  const Case cases[] = {
      {picture("scan.bmp"), "Yalnızca PNG, JPG, WEBP veya GIF seçin"},
      {picture("noext"), "Yalnızca PNG, JPG, WEBP veya GIF seçin"},
      {dir.path, "Dosya bulunamadı"},
      {dir.path / "missing.png", "Dosya bulunamadı"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rejected("set_profile_image", args(c.source)), c.text) << c.source;
    EXPECT_EQ(avatars(), std::vector<std::string>{"profile-avatar.png"});
    EXPECT_EQ(stored_path(), before);
  }
}

TEST_F(Profile, AFailedSettingsSaveKeepsTheOldPictureAndSetting) {
  ASSERT_NE(resolved("set_profile_image", args(picture("old.png", "old"))), "");
  const std::string before = stored_path();
  sql("CREATE TRIGGER refuse BEFORE UPDATE ON settings WHEN new.key = 'profile_image_path'"
      " BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  EXPECT_EQ(rejected("set_profile_image", args(picture("new.png", "new"))), "disk full");
  EXPECT_EQ(avatars(), std::vector<std::string>{"profile-avatar.png"});
  std::ifstream in(data_dir / "profile-avatar.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  EXPECT_EQ(stored_path(), before);
}

}  // namespace
}  // namespace velmora::commands
