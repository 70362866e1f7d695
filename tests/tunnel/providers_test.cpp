// The order of the tunnel programs, the address each one's output lines announce, the
// DNS-over-HTTPS lookup of bore's relay, and the search for the installed programs.
#include "tunnel/providers.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "db/test_support.hpp"
#include "tunnel/doh.hpp"
#include "tunnel/health_peer.hpp"
#include "tunnel/public_check.hpp"
#include "tunnel/tools.hpp"
#include "tunnel/tunnel_fixture.hpp"

namespace velmora::tunnel {
namespace {

using test::kFixtures;
using test::ScopedEnv;
using test::TempDir;

records::AppSettings settings_with(std::string provider, bool named = false, bool ngrok = false) {
  records::AppSettings s;
  s.tunnel_provider = std::move(provider);
  if (named) {
    s.cloudflared_token = "token";
    s.cloudflared_url = "https://indir.studyom.com";
  }
  if (ngrok) s.ngrok_authtoken = "2abc";
  return s;
}

TEST(Providers, Order) {
  using P = Provider;
  const TunnelPlan named{P::cloudflared, true}, quick{P::cloudflared, false}, bore{P::bore},
      ngrok{P::ngrok}, lt{P::localtunnel};
  const struct {
    const char* what;
    records::AppSettings settings;
    bool bore_blocked;
    std::vector<TunnelPlan> order;
  } cases[] = {
      {"auto prefers bore", settings_with("auto"), false, {bore, quick, lt}},
      {"an unknown choice counts as auto", settings_with("  something "), false, {bore, quick, lt}},
      {"auto with a named tunnel and ngrok", settings_with("auto", true, true), false,
       {named, bore, quick, ngrok, lt}},
      {"a blocked relay drops bore", settings_with("auto"), true, {quick, lt}},
      {"a chosen program first", settings_with(" NGROK ", false, true), false, {ngrok, bore, quick, lt}},
      {"chosen Cloudflare with its named tunnel", settings_with("cloudflared", true), false,
       {named, bore, quick, lt}},
      {"chosen Cloudflare without one", settings_with("cloudflared"), false, {quick, bore, lt}},
      {"chosen bore even when blocked", settings_with("bore"), true, {bore, quick, lt}},
  };
  for (const auto& c : cases) EXPECT_EQ(provider_order(c.settings, c.bore_blocked), c.order) << c.what;
}

TEST(Providers, AddressesFromTheProgramsOwnLines) {
  TunnelEnvironment env;
  env.relay_host = "bore.pub";
  const ProgramLaunch quick{.plan = {Provider::cloudflared}};
  const ProgramLaunch named{.plan = {Provider::cloudflared, true}, .fixed_address = "https://indir.studyom.com"};
  const ProgramLaunch bore_by_ip{.plan = {Provider::bore}, .bore_to = "159.223.171.199"};
  const ProgramLaunch bore_by_name{.plan = {Provider::bore}, .bore_to = "bore.pub"};
  const ProgramLaunch ngrok{.plan = {Provider::ngrok}};
  const ProgramLaunch lt{.plan = {Provider::localtunnel}};
  const struct {
    const ProgramLaunch& launch;
    std::string_view line;
    std::optional<std::string> address;
  } cases[] = {
      {quick, "2026-01-01T00:00:00Z INF |  https://calm-river-lake.trycloudflare.com     |",
       "https://calm-river-lake.trycloudflare.com"},
      {quick, "INF |  Your quick Tunnel has been created! Visit it at (it may take some time):  |", std::nullopt},
      {quick, "INF Thank you for trying Cloudflare Tunnel, see https://developers.cloudflare.com", std::nullopt},
      {named, "INF Registered tunnel connection connIndex=0 location=ist01", "https://indir.studyom.com"},
      {named, "INF Starting tunnel tunnelID=abc", std::nullopt},
      {bore_by_ip, "INFO bore_cli::client: listening at 159.223.171.199:43210", "http://bore.pub:43210"},
      {bore_by_name, "INFO bore_cli::client: listening at bore.pub:43210", "http://bore.pub:43210"},
      {bore_by_name, "INFO bore_cli::client: connected to server remote_port=43210", std::nullopt},
      {ngrok, R"(t=2026 lvl=info msg="started tunnel" obj=tunnels name=command_line addr=http://localhost:19847 url=https://ab12.ngrok-free.app)",
       "https://ab12.ngrok-free.app"},
      {ngrok, R"(t=2026 lvl=info msg="client session established" obj=tunnels.session)", std::nullopt},
      {lt, "your url is: https://odd-cat-12.loca.lt", "https://odd-cat-12.loca.lt"},
  };
  for (const auto& c : cases) EXPECT_EQ(address_from_line(c.launch, c.line, env), c.address) << c.line;
}

// A resolver that answers the relay's name with a CNAME first, then its address.
class Resolver {
 public:
  Resolver() {
    server_.Get("/dns-query", [](const httplib::Request& req, httplib::Response& res) {
      if (req.get_header_value("Accept") != "application/dns-json" || req.get_param_value("type") != "A")
        return void(res.status = 400);
      if (req.get_param_value("name") != "relay.test")
        return res.set_content(R"({"Status":3})", "application/dns-json");
      res.set_content(R"({"Status":0,"TC":false,"Question":[{"name":"relay.test","type":1}],)"
                      R"("Answer":[{"name":"relay.test","type":5,"TTL":60,"data":"edge.relay.test."},)"
                      R"({"name":"edge.relay.test","type":1,"TTL":60,"data":"127.0.0.2"}]})",
                      "application/dns-json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~Resolver() {
    server_.stop();
    thread_.join();
  }
  [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/dns-query"; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST(Doh, OnlyAddressesCount) {
  Resolver resolver;
  EXPECT_EQ(resolve_with_doh(resolver.url(), "relay.test", std::chrono::seconds(3)),
            std::vector<std::string>{"127.0.0.2"});
  EXPECT_TRUE(resolve_with_doh(resolver.url(), "unknown.test", std::chrono::seconds(3)).empty());
  EXPECT_TRUE(resolve_with_doh("http://127.0.0.1:9/dns-query", "relay.test", std::chrono::seconds(1)).empty());
  EXPECT_TRUE(is_ip_address("::1"));
  EXPECT_FALSE(is_ip_address("edge.relay.test."));
}

TEST(Doh, BoreIsToldTheLookedUpAddressAndCustomersGetTheName) {
  Resolver resolver;
  TempDir dir;
  ScopedEnv path("PATH", kFixtures + ":/usr/bin:/bin");
  TunnelEnvironment env;
  env.local_port = 4321;
  env.data_dir = dir.path;
  env.relay_host = "relay.test";
  env.doh_url = resolver.url();
  auto launch = plan_launch({Provider::bore}, records::AppSettings{}, env);
  ASSERT_TRUE(launch) << launch.error().message;
  EXPECT_EQ(launch->command.args, (std::vector<std::string>{"local", "4321", "--to", "127.0.0.2"}));
  EXPECT_EQ(address_from_line(*launch, "INFO bore_cli::client: listening at 127.0.0.2:5555", env),
            "http://relay.test:5555");
}

TEST(Tools, FoundOnlyWhenInstalledAndAnswering) {
  TempDir dir;
  ScopedEnv home("HOME", dir.path.string());
  {
    ScopedEnv path("PATH", kFixtures + ":/usr/bin:/bin");
    const records::TunnelTools all = get_tunnel_tools(dir.path);
    EXPECT_TRUE(all.cloudflared_installed);
    EXPECT_TRUE(all.ngrok_installed);
    EXPECT_TRUE(all.bore_installed);
  }
  ScopedEnv path("PATH", "/usr/bin:/bin");
  EXPECT_EQ(records::tunnel_tools_to_json(get_tunnel_tools(dir.path)),
            R"({"cloudflaredInstalled":false,"ngrokInstalled":false,"boreInstalled":false})");
  // bore counts in the data folder too, but only when it answers its version query.
  std::filesystem::copy_file(kFixtures + "/fake_tunnel", dir.path / "bore");
  EXPECT_TRUE(get_tunnel_tools(dir.path).bore_installed);
  std::filesystem::remove(dir.path / "bore");
  { std::ofstream(dir.path / "bore") << "#!/bin/sh\nexit 3\n"; }
  std::filesystem::permissions(dir.path / "bore", std::filesystem::perms::owner_all);
  EXPECT_FALSE(get_tunnel_tools(dir.path).bore_installed);
}

}  // namespace
}  // namespace velmora::tunnel

namespace velmora::tunnel {
namespace {

TEST(PublicLink, OnlyOurOwnProofPasses) {
  const std::string secret = "3b241101-e2bb-4255-8caf-4136c566a962";
  using Mode = test::HealthPeer::Mode;
  for (auto [mode, ours] : {std::pair{Mode::ours, true}, {Mode::no_proof, false},
                            {Mode::wrong_proof, false}, {Mode::block_page, false}}) {
    test::HealthPeer peer(mode, secret);
    EXPECT_EQ(check_public_url_health(peer.url(), secret), ours) << peer.url();
    EXPECT_EQ(probe_public_link(peer.url(), secret), ours);
    EXPECT_EQ(is_isp_block_page(peer.url() + "/health"), mode == Mode::block_page);
  }
  EXPECT_FALSE(probe_public_link("http://127.0.0.2:9", secret));
}

}  // namespace
}  // namespace velmora::tunnel
