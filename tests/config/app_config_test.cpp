// The window shell's configuration: its fixed texts and numbers, and that the page is
// granted exactly the host calls, links and folders of its one capability.
#include "config/app_config.hpp"

#include <gtest/gtest.h>

#include <future>

#include "commands/app_commands.hpp"
#include "platform/temp_dir.hpp"

namespace velmora::config {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using platform::HostCalls;
using platform::KnownFolders;
using platform::RecordingOpener;
using Strings = std::vector<std::string>;

KnownFolders folders_in(const fs::path& home) {
  return {.home = home, .downloads = home / "İndirilenler", .documents = home / "Belgeler"};
}

TEST(AppConfigTest, HoldsTheFixedTextsAndNumbers) {
  const AppConfig context = generated_context();
  struct Text {
    const char* item;
    std::string actual;
    const char* expected;
  };
  const Text texts[] = {
      {"product name", context.product_name, "Velmora"},
      {"version", context.version, "0.1.16"},
      {"identifier", context.identifier, "com.kavelundar.velmora"},
      {"package name", context.package_name, "Velmora"},
      {"package authors", context.package_authors, "Velmora"},
      {"package description", context.package_description, "Velmora - Müşteri dosya teslim sistemi"},
      {"package short name", context.package_short_name, "velmora"},
      {"window label", context.window.label, "main"},
      {"window title", context.window.title, "Velmora"},
      {"window application id", context.window.application_id, "com.kavelundar.velmora"},
      {"window page", context.window.page, "index.html"},
  };
  for (const Text& text : texts) EXPECT_EQ(text.actual, text.expected) << text.item;

  struct Number {
    const char* item;
    long actual;
    long expected;
  };
  const Number numbers[] = {
      {"width", context.window.width, 1280},
      {"height", context.window.height, 800},
      {"minimum width", context.window.min_width, 1024},
      {"minimum height", context.window.min_height, 700},
      {"background", context.window.background_rgb, 0xf4f6f8},
      {"icon size", context.window.icon_size, 32},
  };
  for (const Number& number : numbers) EXPECT_EQ(number.actual, number.expected) << number.item;

  EXPECT_EQ(context.semantic_version, (SemanticVersion{0, 1, 16}));
  EXPECT_EQ(context.version, commands::app_version);  // get_app_version answers the same text
  ASSERT_NE(context.assets, nullptr);
  EXPECT_NE(context.assets->find("/index.html"), nullptr);
}

TEST(AppConfigTest, ParsesOnlyPlainSemanticVersions) {
  EXPECT_EQ(parse_semantic_version("0.1.16"), (SemanticVersion{0, 1, 16}));
  EXPECT_EQ(parse_semantic_version("12.0.3"), (SemanticVersion{12, 0, 3}));
  for (const char* text : {"", "0.1", "0.1.16.0", "0.01.16", "0.1.x", "v0.1.16", "0.1.-1", "0..16"})
    EXPECT_EQ(parse_semantic_version(text), std::nullopt) << text;
}

TEST(AppConfigTest, GrantsThePageExactlyItsOneCapability) {
  AppConfig context = generated_context();
  const fs::path home = "/home/zeynep";
  const platform::HostGrants grants = resolve_grants(context, folders_in(home));
  Strings calls = grants.calls;
  std::ranges::sort(calls);
  EXPECT_EQ(calls, (Strings{"host:dialog_message", "host:dialog_open", "host:dialog_save", "host:exit",
                            "host:open_path", "host:open_url", "host:reveal_path", "host:unlisten"}));
  EXPECT_EQ(grants.url_patterns, (Strings{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_EQ(grants.opener_folders,
            (std::vector<fs::path>{home / "İndirilenler", home / "Downloads",
                                   home / "Downloads/Velmora Raporlar",
                                   home / "Downloads/Brisovandel Raporlar",
                                   home / "Downloads/Brisovandel-Raporlar", home / "Belgeler"}));

  // An unknown folder grants nothing in its place.
  EXPECT_EQ(resolve_grants(context, {.home = home}).opener_folders.size(), 4u);
  // The capability belongs to the window "main" alone.
  context.window.label = "second";
  const platform::HostGrants other = resolve_grants(context, folders_in(home));
  EXPECT_TRUE(other.calls.empty() && other.url_patterns.empty() && other.opener_folders.empty());
}

TEST(AppConfigTest, TheOpenerReachesOnlyTheGrantedLinksAndFolders) {
  testing::TempDir home;
  for (const char* file :
       {"İndirilenler/liste.xlsx", "Downloads/notlar.txt", "Downloads/Velmora Raporlar/rapor.pdf",
        "Downloads/Brisovandel Raporlar/eski.pdf", "Downloads/Brisovandel-Raporlar/eski.xlsx",
        "Belgeler/sözleşme.pdf", "Resimler/foto.jpg", "Masaüstü/not.txt"})
    testing::write_file(home / file, "x");
  auto opener = std::make_shared<RecordingOpener>();
  const HostCalls calls(std::make_shared<platform::QueuedDialogs>(), opener,
                        resolve_grants(generated_context(), folders_in(home.path())));
  auto answer = [&](std::string_view name, const json& args) {
    std::promise<std::string> reply;
    calls.handle(name, args.dump(), [&](std::string text) { reply.set_value(std::move(text)); });
    auto future = reply.get_future();
    EXPECT_EQ(future.wait_for(5s), std::future_status::ready) << name;
    return json::parse(future.get());
  };

  struct Case {
    std::string call;
    json args;
    bool allowed;
  };
  const auto path = [&](const char* file) { return json{{"path", (home / file).string()}}; };
  const Case cases[] = {
      {"host:open_path", path("Downloads/Velmora Raporlar/rapor.pdf"), true},
      {"host:open_path", path("Downloads/Brisovandel Raporlar/eski.pdf"), true},
      {"host:open_path", path("Downloads/Brisovandel-Raporlar/eski.xlsx"), true},
      {"host:open_path", path("İndirilenler/liste.xlsx"), true},
      {"host:open_path", path("Downloads/notlar.txt"), true},
      {"host:reveal_path", path("Belgeler/sözleşme.pdf"), true},
      {"host:open_path", path("Resimler/foto.jpg"), false},
      {"host:reveal_path", path("Masaüstü/not.txt"), false},
      {"host:open_url", {{"url", "https://velmora.example/yardım"}}, true},
      {"host:open_url", {{"url", "http://192.168.1.20:19847/"}}, true},
      {"host:open_url", {{"url", "mailto:studyo@example.com"}}, true},
      {"host:open_url", {{"url", "tel:+905551112233"}}, true},
      {"host:open_url", {{"url", "ftp://example.com/arsiv.zip"}}, false},
      {"host:open_url", {{"url", "file:///etc/passwd"}}, false},
      {"host:set_size", {{"width", 300}, {"height", 200}}, false},  // no permission lists it
      {"host:open_devtools", json::object(), false},
  };
  size_t opened = 0;
  for (const Case& c : cases) {
    const json reply = answer(c.call, c.args);
    EXPECT_EQ(reply.contains("resolve"), c.allowed) << c.call << " " << c.args.dump();
    opened += c.allowed;
    EXPECT_EQ(opener->calls().size(), opened) << c.call << " " << c.args.dump();
  }
}

}  // namespace
}  // namespace velmora::config
