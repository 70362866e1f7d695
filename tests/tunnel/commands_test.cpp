// The tunnel through its commands, as the page reaches it: start_tunnel, a save of the
// settings that switches programs, stop_tunnel, get_tunnel_tools.
#include <gtest/gtest.h>

#include <thread>

#include "commands/dispatcher.hpp"
#include "commands/invoke_helper.hpp"
#include "records/settings_json.hpp"
#include "tunnel/tunnel_fixture.hpp"

namespace velmora::test {
namespace {

using nlohmann::json;

class TunnelCommands : public TunnelTest {
 protected:
  void SetUp() override {
    TunnelTest::SetUp();
    use_environment();
    handler = commands::command_dispatcher(commands::CommandDispatcher(
        {.runtime = std::make_shared<commands::Runtime>(4, 4),
         .state = state,
         .app = {.emit = events.sink()},
         .data_dir = dir.path}));
  }

  std::string call(const std::string& name, const std::string& args = "{}") {
    return commands::testing::invoke(handler, name, args);
  }

  void save_provider(const std::string& provider) {
    records::AppSettings settings;
    {
      auto conn = state.db->lock();
      settings = db::load_settings(*conn);
    }
    settings.tunnel_provider = provider;
    EXPECT_EQ(call("save_settings", R"({"settings":)" + records::app_settings_to_json(settings) + "}"),
              R"({"resolve":{"workspace_reset":false,"tunnel_restarted":true}})");
  }

  commands::InvokeHandler handler;
};

bool provider_ready(const json& status, const std::string& provider) {
  return status["ready"] == true && status["provider"] == provider;
}

TEST_F(TunnelCommands, ASaveSwitchesProgramsAndAStopLeavesNothing) {
  set("tunnel_provider", "bore");
  const std::string started = call("start_tunnel");
  EXPECT_EQ(started, R"({"resolve":{"running":true,"ready":false,"url":null,"error":null,)"
                     R"("message":"bore tüneli başlatılıyor...","provider":"bore"}})");
  ASSERT_TRUE(events.wait_for([](const json& s) { return provider_ready(s, "bore"); }, 10s));
  const pid_t bore = pid_of(launches().at(0));

  save_provider("cloudflared");
  EXPECT_EQ(setting("public_download_url"), "");
  const auto switching = events.wait_for(
      [](const json& s) { return s["message"] == "Yeni sağlayıcıyla bağlanıyor..."; }, 5s);
  ASSERT_TRUE(switching);
  ASSERT_TRUE(events.wait_for([](const json& s) { return provider_ready(s, "cloudflared"); }, 10s, *switching));
  EXPECT_TRUE(gone_within(bore, 1s)) << "bore's group is gone: " << pgrep_group(bore);
  ASSERT_EQ(launches().size(), 2u);
  EXPECT_TRUE(launches()[1].starts_with("cloudflared ")) << launches()[1];
  EXPECT_EQ(setting("public_download_url"), local_address());

  const pid_t cloudflared = pid_of(launches()[1]);
  EXPECT_EQ(call("stop_tunnel"), R"({"resolve":{"running":false,"ready":false,"url":null,"error":null,)"
                                 R"("message":"Durduruldu","provider":"cloudflared"}})");
  EXPECT_EQ(pgrep_group(cloudflared), "");
  EXPECT_EQ(call("get_tunnel_status"), R"({"resolve":{"running":false,"ready":false,"url":null,"error":null,)"
                                       R"("message":"Durduruldu","provider":"cloudflared"}})");
}

TEST_F(TunnelCommands, StartFailsWithTheReasonWhenNoProgramStarts) {
  ScopedEnv bare("PATH", dir.path.string());
  EXPECT_EQ(call("start_tunnel"),
            R"x({"reject":"Hiçbir tünel programı başlatılamadı (bore: bore kurulu değil; )x"
            R"x(Cloudflare: cloudflared kurulu değil; localtunnel: localtunnel kurulu değil)"})x");
  EXPECT_EQ(call("get_tunnel_tools"),
            R"({"resolve":{"cloudflaredInstalled":false,"ngrokInstalled":false,"boreInstalled":false}})");
}

}  // namespace
}  // namespace velmora::test
