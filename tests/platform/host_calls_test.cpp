#include "platform/host_calls.hpp"

#include <gtest/gtest.h>

#include <future>

#include "config/app_config.hpp"
#include "platform/known_folders.hpp"
#include "platform/temp_dir.hpp"

namespace velmora::platform {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::TempDir;

class HostCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folders.home = home.path();
    folders.downloads = home / "İndirilenler";
    folders.documents = home / "Belgeler";
    for (const char* file : {"İndirilenler/liste.xlsx", "Downloads/Velmora Raporlar/rapor.pdf",
                             "Downloads/Brisovandel-Raporlar/eski.pdf", "Belgeler/a/b/c.txt",
                             "Resimler/foto.jpg"})
      testing::write_file(home / file, "x");
    fs::create_symlink(home / "Resimler/foto.jpg", home / "Belgeler/kısayol.jpg");
    calls = std::make_unique<HostCalls>(
        dialogs, opener, config::resolve_grants(config::generated_context(), folders));
  }

  // The answer object of one call.
  json call(std::string_view name, json args) {
    std::promise<std::string> answer;
    calls->handle(name, args.dump(), [&](std::string text) { answer.set_value(std::move(text)); });
    auto future = answer.get_future();
    EXPECT_EQ(future.wait_for(5s), std::future_status::ready) << name;
    return json::parse(future.get());
  }

  TempDir home;
  KnownFolders folders;
  std::shared_ptr<QueuedDialogs> dialogs = std::make_shared<QueuedDialogs>();
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
  std::unique_ptr<HostCalls> calls;
};

TEST_F(HostCallsTest, OpensPathsOnlyInsideTheGrantedFolders) {
  struct Case {
    std::string path;
    bool allowed;
  };
  const Case cases[] = {
      {(home / "İndirilenler/liste.xlsx").string(), true},
      {(home / "Downloads/Velmora Raporlar/rapor.pdf").string(), true},
      {(home / "Downloads/Brisovandel-Raporlar/eski.pdf").string(), true},
      {(home / "Belgeler/a/b/c.txt").string(), true},
      {(home / "Belgeler").string(), true},
      {(home / "Resimler/foto.jpg").string(), false},
      {(home / "Belgeler/kısayol.jpg").string(), false},  // a link out of the folder
      {(home / "Belgeler/../Resimler/foto.jpg").string(), false},
      {(home / "Belgeler/yok.txt").string(), false},
      {"Belgeler/a/b/c.txt", false},  // relative
      {"/etc/passwd", false},
  };
  for (const Case& c : cases) {
    json answer = call("host:open_path", {{"path", c.path}});
    if (c.allowed) {
      EXPECT_EQ(answer, json({{"resolve", nullptr}})) << c.path;
    } else {
      EXPECT_EQ(answer, json({{"reject", kPathRefused}})) << c.path;
    }
  }
  EXPECT_EQ(opener->calls().size(), 5u);
  EXPECT_EQ(call("host:reveal_path", {{"path", (home / "Resimler/foto.jpg").string()}}),
            json({{"reject", kPathRefused}}));
  EXPECT_EQ(call("host:reveal_path", {{"path", (home / "Belgeler/a/b/c.txt").string()}}),
            json({{"resolve", nullptr}}));
  EXPECT_EQ(opener->calls().back(),
            (RecordingOpener::Call{"reveal_path", fs::canonical(home / "Belgeler/a/b/c.txt").string()}));
}

TEST_F(HostCallsTest, OpensOnlyWebMailAndPhoneLinks) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://velmora.example/yardım", true}, {"HTTP://example.com", true},
      {"mailto:studyo@example.com", true},      {"tel:+905551112233", true},
      {"ftp://example.com/a", false},           {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},           {"https://", false},
      {"https://a.example/\nb", false},         {"", false},
  };
  for (const Case& c : cases) {
    json answer = call("host:open_url", {{"url", c.url}});
    EXPECT_EQ(answer.contains("resolve"), c.allowed) << c.url;
  }
  EXPECT_EQ(opener->calls().front(),
            (RecordingOpener::Call{"open_url", "https://velmora.example/yardım"}));
}

TEST_F(HostCallsTest, AnswersDialogsAndUnlisten) {
  dialogs->push("/home/a/klasör");
  dialogs->push(json::array({"/a", "/b"}));
  dialogs->push("Sil");
  EXPECT_EQ(call("host:dialog_open", {{"directory", true}}), json({{"resolve", "/home/a/klasör"}}));
  EXPECT_EQ(call("host:dialog_open", {{"multiple", true}}),
            json({{"resolve", json::array({"/a", "/b"})}}));
  EXPECT_EQ(call("host:dialog_message", {{"text", "Silinsin mi?"}, {"buttons", {{"ok", "Sil"}}}}),
            json({{"resolve", "Sil"}}));
  EXPECT_EQ(call("host:dialog_save", {{"defaultPath", "rapor.pdf"}}), json({{"resolve", nullptr}}));
  EXPECT_EQ(call("host:unlisten", {{"event", "tunnel-status"}, {"id", 3}}),
            json({{"resolve", nullptr}}));
  EXPECT_EQ(call("host:resize_window", json::object()),
            json({{"reject", "Bilinmeyen pencere çağrısı: host:resize_window"}}));
}

TEST_F(HostCallsTest, RefusesCallsThatAreNotGranted) {
  HostGrants grants = config::resolve_grants(config::generated_context(), folders);
  std::erase(grants.calls, "host:open_url");
  std::erase(grants.calls, "host:dialog_open");
  calls = std::make_unique<HostCalls>(dialogs, opener, std::move(grants));
  dialogs->push("/home/a/klasör");
  EXPECT_EQ(call("host:open_url", {{"url", "https://example.com"}}),
            json({{"reject", "Bilinmeyen pencere çağrısı: host:open_url"}}));
  EXPECT_EQ(call("host:dialog_open", {{"directory", true}}),
            json({{"reject", "Bilinmeyen pencere çağrısı: host:dialog_open"}}));
  EXPECT_TRUE(opener->calls().empty());
  EXPECT_EQ(call("host:dialog_save", json::object()), json({{"resolve", "/home/a/klasör"}}));
}

// "host:exit" answers first and then ends the program through the host's hook, once per
// call; a host without the hook, or a capability without the grant, refuses it.
TEST_F(HostCallsTest, ExitAnswersAndThenEndsTheProgram) {
  const HostGrants grants = config::resolve_grants(config::generated_context(), folders);
  std::vector<std::string> seen;
  std::string answer_at_exit;
  std::string last_answer;
  calls = std::make_unique<HostCalls>(dialogs, opener, grants, [&] {
    seen.push_back("exit");
    answer_at_exit = last_answer;
  });
  calls->handle("host:exit", "{}", [&](std::string text) { last_answer = std::move(text); });
  EXPECT_EQ(seen, std::vector<std::string>{"exit"});
  EXPECT_EQ(json::parse(answer_at_exit), json({{"resolve", nullptr}})) << "the page is answered first";

  calls = std::make_unique<HostCalls>(dialogs, opener, grants);
  EXPECT_EQ(call("host:exit", json::object()), json({{"reject", "Bilinmeyen pencere çağrısı: host:exit"}}));

  HostGrants without = grants;
  std::erase(without.calls, "host:exit");
  calls = std::make_unique<HostCalls>(dialogs, opener, without, [&] { seen.push_back("exit"); });
  EXPECT_EQ(call("host:exit", json::object()), json({{"reject", "Bilinmeyen pencere çağrısı: host:exit"}}));
  EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
}  // namespace velmora::platform
