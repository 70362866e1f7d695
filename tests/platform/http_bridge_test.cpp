#include "platform/http_bridge.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "config/app_config.hpp"
#include "platform/temp_dir.hpp"

namespace velmora::platform {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::TempDir;

// A core that knows get_app_version, answers slow_echo later from another thread, and
// records the calls it got.
struct FakeCore {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> calls;

  Invoke invoke() {
    return [this](std::string name, std::string args, Reply reply) {
      {
        std::lock_guard lock(mutex);
        calls.emplace_back(name, args);
      }
      if (name == "get_app_version") return reply(resolve_answer("\"0.1.16\""));
      if (name == "slow_echo") {
        std::thread([args, reply] {
          std::this_thread::sleep_for(100ms);
          reply(resolve_answer(args));
        }).detach();
        return;
      }
      reply(reject_answer("Command " + name + " not found"));
    };
  }
};

class HttpBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_file(root / "izinli/kapak.jpg", "JPEGDATA");
    testing::write_file(root / "izinli/veri/velmora.db", "SQLite format 3");
    testing::write_file(root / "izinli/veri/profil.png", "PNGDATA");
    testing::write_file(folder / "gizli.txt", "sır");
    fs::create_symlink(folder / "gizli.txt", root / "izinli/kaçış.jpg");
    HttpBridgeOptions options;
    options.invoke = core.invoke();
    options.file_roots = [this] {
      FileScope scope({root / "izinli"});
      scope.withheld = {root / "izinli/veri"};  // as the data folder inside a watched root
      scope.files = {root / "izinli/veri/profil.png"};
      return scope;
    };
    options.grants = config::generated_context().grants;
    options.grants.opener_folders = {root / "izinli"};
    auto started = HttpBridge::start(std::move(options));
    ASSERT_TRUE(started.has_value()) << started.error().message;
    bridge = std::move(*started);
    client = std::make_unique<httplib::Client>("127.0.0.1", bridge->port());
    client->set_read_timeout(5, 0);
  }

  httplib::Headers with_token() const { return {{"X-Velmora-Token", bridge->token()}}; }

  json post(const std::string& path, const json& body) {
    auto response = client->Post(path.c_str(), with_token(), body.dump(), "application/json");
    EXPECT_TRUE(response) << path;
    EXPECT_EQ(response->status, 200) << path;
    return json::parse(response->body);
  }

  TempDir root;
  TempDir folder;
  FakeCore core;
  std::unique_ptr<HttpBridge> bridge;
  std::unique_ptr<httplib::Client> client;
};

TEST_F(HttpBridgeTest, RefusesRequestsWithoutTheTokenOrWithAForeignHostOrOrigin) {
  ASSERT_GT(bridge->port(), 0);
  EXPECT_EQ(bridge->token().size(), 64u);
  EXPECT_EQ(bridge->url(), "http://127.0.0.1:" + std::to_string(bridge->port()) + "/?token=" +
                               bridge->token());
  EXPECT_EQ(bridge->announcement(), "velmora http-bridge " + bridge->url());

  struct Case {
    const char* what;
    httplib::Headers headers;
    const char* path;
  };
  const std::string port = std::to_string(bridge->port());
  const Case cases[] = {
      {"no token", {}, "/ipc/get_app_version"},
      {"wrong token", {{"X-Velmora-Token", std::string(64, '0')}}, "/ipc/get_app_version"},
      {"short token", {{"X-Velmora-Token", bridge->token().substr(0, 10)}}, "/ipc/get_app_version"},
      {"foreign host", {{"X-Velmora-Token", bridge->token()}, {"Host", "evil.example:" + port}},
       "/ipc/get_app_version"},
      {"localhost name", {{"X-Velmora-Token", bridge->token()}, {"Host", "localhost:" + port}},
       "/ipc/get_app_version"},
      {"foreign origin", {{"X-Velmora-Token", bridge->token()}, {"Origin", "http://evil.example"}},
       "/ipc/get_app_version"},
  };
  for (const Case& c : cases) {
    auto response = client->Post(c.path, c.headers, "{}", "application/json");
    ASSERT_TRUE(response) << c.what;
    EXPECT_EQ(response->status, 403) << c.what;
    EXPECT_FALSE(response->has_header("Access-Control-Allow-Origin")) << c.what;
  }
  // The page itself needs the token too, and no preflight is ever granted.
  EXPECT_EQ(client->Get("/")->status, 403);
  auto preflight = client->Options("/ipc/get_app_version",
                                   {{"Origin", "http://evil.example"},
                                    {"Access-Control-Request-Method", "POST"}});
  ASSERT_TRUE(preflight);
  EXPECT_EQ(preflight->status, 403);
  EXPECT_FALSE(preflight->has_header("Access-Control-Allow-Origin"));
  {
    std::lock_guard lock(core.mutex);
    EXPECT_TRUE(core.calls.empty());
  }
}

TEST_F(HttpBridgeTest, RoundTripsCommandsAndHostCalls) {
  EXPECT_EQ(post("/ipc/get_app_version", json::object()), json({{"resolve", "0.1.16"}}));
  EXPECT_EQ(post("/ipc/slow_echo", {{"weddingId", "ü-1"}}),
            json({{"resolve", {{"weddingId", "ü-1"}}}}));
  EXPECT_EQ(post("/ipc/no_such", json::object()),
            json({{"reject", "Command no_such not found"}}));
  // Same-origin requests carry their Origin.
  auto same = client->Post("/ipc/get_app_version",
                           {{"X-Velmora-Token", bridge->token()},
                            {"Origin", "http://127.0.0.1:" + std::to_string(bridge->port())}},
                           "", "application/json");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->status, 200);
  EXPECT_FALSE(same->has_header("Access-Control-Allow-Origin"));
  {
    std::lock_guard lock(core.mutex);
    EXPECT_EQ(core.calls.back(), (std::pair<std::string, std::string>{"get_app_version", "{}"}));
  }

  // Dialogs answer from the queue the test fills; opener calls are recorded, refusals not.
  auto queued = client->Post("/test/dialog", with_token(), "\"/home/a/Düğün\"", "application/json");
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->status, 204);
  EXPECT_EQ(post("/ipc/host:dialog_open", {{"directory", true}}), json({{"resolve", "/home/a/Düğün"}}));
  EXPECT_EQ(post("/ipc/host:dialog_open", json::object()), json({{"resolve", nullptr}}));
  EXPECT_TRUE(post("/ipc/host:open_url", {{"url", "https://example.com/x"}}).contains("resolve"));
  EXPECT_TRUE(post("/ipc/host:open_url", {{"url", "ftp://example.com/x"}}).contains("reject"));
  EXPECT_TRUE(post("/ipc/host:open_path", {{"path", (root / "izinli/kapak.jpg").string()}})
                  .contains("resolve"));
  auto opened = client->Get("/test/opened", with_token());
  ASSERT_TRUE(opened);
  EXPECT_EQ(json::parse(opened->body),
            json::parse(R"([{"call":"open_url","target":"https://example.com/x"},)"
                        R"({"call":"open_path","target":")" +
                        fs::canonical(root / "izinli/kapak.jpg").string() + R"("}])"));
}

TEST_F(HttpBridgeTest, ServesThePageWithTokenPolicyAndCookie) {
  auto page = client->Get(("/?token=" + bridge->token()).c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("<meta name=\"velmora-bridge-token\" content=\"" + bridge->token() + "\">"),
            std::string::npos);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"),
            std::string::npos);
  std::string cookie = page->get_header_value("Set-Cookie");
  // Named after the port: a bridge on another port never takes this one's cookie.
  EXPECT_TRUE(cookie.starts_with("velmora_bridge_" + std::to_string(bridge->port()) + "=" + bridge->token()))
      << cookie;
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);

  // The page's own files come with the cookie the page set.
  const Asset& script = [] {
    for (const Asset& asset : embedded_assets().files())
      if (asset.path != "/index.html") return asset;
    return embedded_assets().files().front();
  }();
  auto file = client->Get(std::string(script.path).c_str(),
                          {{"Cookie", "theme=dark; " + cookie.substr(0, cookie.find(';'))}});
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 200);
  EXPECT_EQ(file->body, script.data);
  EXPECT_EQ(file->get_header_value("Content-Type"), script.mime);
  EXPECT_EQ(client->Get("/assets/yok.js", with_token())->status, 404);
  const std::string other_port = "velmora_bridge_" + std::to_string(bridge->port() + 1) + "=" + bridge->token();
  EXPECT_EQ(client->Get(std::string(script.path).c_str(), {{"Cookie", other_port}})->status, 403);
}

TEST_F(HttpBridgeTest, ServesLocalFilesOnlyInsideTheRoots) {
  auto get = [&](const fs::path& path) {
    return client->Get(("/file?path=" + httplib::detail::encode_query_param(path.string()) +
                        "&token=" + bridge->token())
                           .c_str());
  };
  auto allowed = get(root / "izinli/kapak.jpg");
  ASSERT_TRUE(allowed);
  EXPECT_EQ(allowed->status, 200);
  EXPECT_EQ(allowed->body, "JPEGDATA");
  EXPECT_EQ(allowed->get_header_value("Content-Type"), "image/jpeg");
  EXPECT_EQ(allowed->get_header_value("Content-Security-Policy"), "default-src 'none'");
  EXPECT_EQ(allowed->get_header_value("X-Content-Type-Options"), "nosniff");
  auto profile = get(root / "izinli/veri/profil.png");
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->body, "PNGDATA") << "the one file of the withheld folder";
  for (const fs::path& refused : {root / "izinli/veri/velmora.db", root / "izinli/veri/../veri/velmora.db",
                                  folder / "gizli.txt", root / "izinli/kaçış.jpg",
                                  root / "izinli/../../" / folder.path().filename() / "gizli.txt",
                                  root / "izinli", fs::path("/etc/passwd")})
    EXPECT_EQ(get(refused)->status, 404) << refused;
  auto post = client->Post(("/file?path=" + (root / "izinli/kapak.jpg").string() +
                            "&token=" + bridge->token()).c_str(), "", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 404);
}

TEST_F(HttpBridgeTest, StreamsEvents) {
  std::mutex mutex;
  std::condition_variable arrived;
  std::string received;
  std::thread reader([&] {
    httplib::Client stream("127.0.0.1", bridge->port());
    stream.set_read_timeout(5, 0);
    stream.Get(("/events?token=" + bridge->token()).c_str(), [&](const char* data, size_t size) {
      std::lock_guard lock(mutex);
      received.append(data, size);
      arrived.notify_all();
      return received.find("\n\nevent: ") == std::string::npos ||
             received.find("\n\n", received.find("event: ")) == std::string::npos;
    });
  });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, 5s, [&] { return !received.empty(); }));  // stream open
  }
  bridge->emit("tunnel-status",
               R"({"running":true,"ready":false,"url":"https://a.example","error":null,)"
               R"("message":"Hazır","provider":"bore"})");
  bridge->emit("tunnel-status", "not json");
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(arrived.wait_for(lock, 5s, [&] {
      return received.find("event: tunnel-status\ndata: ") != std::string::npos &&
             received.find("}\n\n") != std::string::npos;
    }));
    // The six keys in their fixed order, as the core wrote them.
    EXPECT_NE(received.find("event: tunnel-status\ndata: {\"running\":true,\"ready\":false,"
                            "\"url\":\"https://a.example\",\"error\":null,\"message\":\"Hazır\","
                            "\"provider\":\"bore\"}\n\n"),
              std::string::npos)
        << received;
  }
  bridge->stop();  // also ends the open stream
  reader.join();
}

TEST(HttpBridgeAddress, AcceptsOnlyLoopbackWithAPort) {
  EXPECT_EQ(parse_bridge_address("127.0.0.1:0"), 0);
  EXPECT_EQ(parse_bridge_address("127.0.0.1:8123"), 8123);
  for (const char* bad : {"0.0.0.0:8123", "localhost:8123", "127.0.0.1", "127.0.0.1:", "127.0.0.1:x",
                          "127.0.0.1:70000", "127.0.0.1:-1", ":8123", "127.0.0.1:80 "})
    EXPECT_FALSE(parse_bridge_address(bad).has_value()) << bad;
}

}  // namespace
}  // namespace velmora::platform
