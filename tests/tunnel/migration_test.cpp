#include "tunnel/settings_migration.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "db/settings.hpp"
#include "db/test_support.hpp"
#include "tunnel/tools.hpp"

namespace velmora::tunnel {
namespace {

using Settings = std::map<std::string, std::string>;

struct Case {
  const char* name;
  Settings seeded;
  Settings expected;  // the keys to check afterwards
  bool changed;
};

TEST(TunnelMigration, BringsOldSettingsUpToDate) {
  const Case cases[] = {
      {"nothing stored", {}, {{"tunnel_provider", "auto"}}, false},
      {"auto stays", {{"tunnel_provider", "auto"}}, {{"tunnel_provider", "auto"}}, false},
      {"bore stays", {{"tunnel_provider", "bore"}}, {{"tunnel_provider", "bore"}}, false},
      {"blank provider", {{"tunnel_provider", "  "}}, {{"tunnel_provider", "auto"}}, true},
      {"ngrok in any case", {{"tunnel_provider", " NGROK "}}, {{"tunnel_provider", "auto"}}, true},
      {"cloudflared without token",
       {{"tunnel_provider", "cloudflared"}, {"cloudflared_url", "https://indir.studyom.com"}},
       {{"tunnel_provider", "auto"}, {"cloudflared_url", "https://indir.studyom.com"}}, true},
      {"cloudflared named tunnel",
       {{"tunnel_provider", "cloudflared"}, {"cloudflared_token", "tok"},
        {"cloudflared_url", "https://indir.studyom.com"}},
       {{"tunnel_provider", "cloudflared"}, {"cloudflared_url", "https://indir.studyom.com"}}, false},
      {"cloudflared with a placeholder address",
       {{"tunnel_provider", "cloudflared"}, {"cloudflared_token", "tok"},
        {"cloudflared_url", "https://tunnel.example.com"}},
       {{"tunnel_provider", "auto"}, {"cloudflared_url", ""}}, true},
      {"address without sub-domain",
       {{"tunnel_provider", "bore"}, {"cloudflared_url", "https://studyom.com"}},
       {{"tunnel_provider", "bore"}, {"cloudflared_url", ""}}, true},
      {"ngrok public address",
       {{"tunnel_provider", "bore"}, {"public_download_url", "https://ab12.NGROK-free.app"}},
       {{"public_download_url", ""}}, true},
      {"other public address stays",
       {{"tunnel_provider", "bore"}, {"public_download_url", "http://bore.pub:4242"}},
       {{"public_download_url", "http://bore.pub:4242"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDatabase db;
    for (const auto& [key, value] : c.seeded) ASSERT_TRUE(db::set_setting(db.conn, key, value));
    testing::internal::CaptureStderr();
    EXPECT_EQ(migrate_tunnel_settings(db.conn), c.changed);
    const std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines.empty(), !c.changed) << lines;
    const records::AppSettings after = db::load_settings(db.conn);
    for (const auto& [key, value] : c.expected) {
      const std::string stored =
          key == "tunnel_provider" ? after.tunnel_provider
          : key == "cloudflared_url" ? after.cloudflared_url
                                     : after.public_download_url;
      EXPECT_EQ(stored, value) << key;
    }
    EXPECT_FALSE(migrate_tunnel_settings(db.conn)) << "a second run changes nothing";
  }
}

TEST(TunnelMigration, StaleNgrokAddressNeedsCloudflaredInstalled) {
  records::AppSettings settings;
  settings.tunnel_provider = " Auto ";
  test::ScopedEnv path("PATH", std::string(VELMORA_TEST_DIR) + "/tunnel/fixtures");
  test::ScopedEnv home("HOME", std::nullopt);
  EXPECT_TRUE(is_stale_ngrok_url(settings, "https://x.NGROK.io"));
  EXPECT_FALSE(is_stale_ngrok_url(settings, "http://bore.pub:1"));
  settings.tunnel_provider = "bore";
  EXPECT_FALSE(is_stale_ngrok_url(settings, "https://x.ngrok.io"));
  test::ScopedEnv empty_path("PATH", "/nonexistent");
  settings.tunnel_provider = "auto";
  if (!find_tunnel_program("cloudflared")) {  // none installed on this machine
    EXPECT_FALSE(is_stale_ngrok_url(settings, "https://x.ngrok.io"));
  }
}

}  // namespace
}  // namespace velmora::tunnel
