// The supervisor with the fake tunnel programs: each program reaches ready through its
// own output (ngrok also through its agent's API), a server without our proof is never
// taken, a dead program comes back after the back-off, and stopping leaves no process.
#include "tunnel/supervisor.hpp"

#include <httplib.h>
#include <signal.h>

#include <thread>

#include "tunnel/health_peer.hpp"
#include "tunnel/tunnel_fixture.hpp"

namespace velmora::test {
namespace {

using nlohmann::json;

struct ProviderCase {
  const char* name;
  std::vector<std::pair<std::string_view, std::string>> settings;
  std::vector<std::pair<const char*, std::string>> variables;
  std::string provider;
  std::string launch_begins;  // the fake's log line, after its name and pid
  std::string launch_holds = {};
};

class Supervisor : public TunnelTest {};

TEST_F(Supervisor, EveryProgramReachesReadyThroughItsOwnOutput) {
  httplib::Server agent;  // the ngrok agent's local API
  const int agent_port = agent.bind_to_any_port("127.0.0.1");
  std::thread agent_thread([&] { agent.listen_after_bind(); });
  agent.Get("/api/tunnels", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(json{{"tunnels", {{{"proto", "http"}, {"public_url", local_address()}}}}}.dump(),
                     "application/json");
  });
  env.ngrok_api = "http://127.0.0.1:" + std::to_string(agent_port);
  use_environment();
  const std::string port = std::to_string(env.local_port);
  const ProviderCase cases[] = {
      {"bore", {{"tunnel_provider", "bore"}}, {}, "bore", "local " + port + " --to 127.0.0.2"},
      {"cloudflare quick tunnel", {{"tunnel_provider", "cloudflared"}}, {}, "cloudflared",
       "tunnel --no-autoupdate --url http://127.0.0.1:" + port},
      {"ngrok from its log", {{"tunnel_provider", "ngrok"}, {"ngrok_authtoken", "2abcSECRET"}}, {},
       "ngrok", "http " + port + " --log stdout"},
      {"ngrok from its agent's API", {{"tunnel_provider", "ngrok"}, {"ngrok_authtoken", "2abcSECRET"}},
       {{"FAKE_NGROK_API_ONLY", "1"}}, "ngrok", "http " + port},
      {"localtunnel through its installed lt", {{"tunnel_provider", "localtunnel"}}, {}, "localtunnel",
       "lt ", "--port " + port + " --local-host 127.0.0.1"},
  };
  for (const ProviderCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<ScopedEnv>> variables;
    for (const auto& [name, value] : c.variables) variables.push_back(std::make_unique<ScopedEnv>(name, value));
    for (const auto& [key, value] : c.settings) set(key, value);
    set("public_download_url", "");
    std::filesystem::remove(log_file);
    const std::size_t first = events.all().size();

    auto started = tunnel::start_tunnel(state, events.sink());
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_TRUE(started->running);
    EXPECT_EQ(started->provider, c.provider);

    const auto ready = events.wait_for(is_ready, 10s, first);
    ASSERT_TRUE(ready);
    const auto all = events.all();
    std::string sequence;
    for (std::size_t i = first; i < all.size(); ++i) sequence += all[i].payload + "\n";
    ASSERT_EQ(*ready, first + 1) << "starting, then ready:\n" << sequence;
    EXPECT_EQ(all[first].payload,
              R"({"running":true,"ready":false,"url":null,"error":null,"message":")" +
                  std::string(c.provider == "cloudflared" ? "Cloudflare" : c.provider) +
                  R"( tüneli başlatılıyor...","provider":")" + c.provider + R"("})");
    EXPECT_EQ(all[*ready].payload,
              R"({"running":true,"ready":true,"url":")" + local_address() +
                  R"(","error":null,"message":"Hazır — müşteri linkleri çalışır","provider":")" +
                  c.provider + R"("})");
    EXPECT_EQ(setting("public_download_url"), local_address());
    const auto programs = launches();
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_NE(programs[0].find(c.launch_begins), std::string::npos) << programs[0];
    EXPECT_NE(programs[0].find(c.launch_holds), std::string::npos) << programs[0];
    EXPECT_EQ(programs[0].find("SECRET"), std::string::npos) << "no token on a command line";
    if (c.provider == "ngrok") {
      EXPECT_NE(programs[0].find("authtoken=set"), std::string::npos);
    }

    const tunnel::TunnelStatus stopped = tunnel::stop_tunnel(*state.tunnel, events.sink());
    EXPECT_TRUE(gone_within(pid_of(programs[0]), 1s)) << pgrep_group(pid_of(programs[0]));
    EXPECT_EQ(stopped.message, "Durduruldu");
    EXPECT_EQ(stopped.provider, c.provider);
    std::this_thread::sleep_for(100ms);  // the supervisor sees the stop
  }
  std::lock_guard lock(renewed_mutex);
  EXPECT_EQ(renewed.size(), std::size(cases)) << "every new address renews the links";
  agent.stop();
  agent_thread.join();
}

TEST_F(Supervisor, ANewAddressRenewsTheStaleLinksOfSentDeliveries) {
  use_environment();
  set("tunnel_provider", "bore");
  {
    auto conn = state.db->lock();
    ASSERT_TRUE(conn->execute_batch(
        "INSERT INTO weddings (id, date, venue, email_primary, phone_primary) "
        "VALUES ('w1', '2026-06-01', 'Salon', 'a@b.c', '+905551112233');"
        "INSERT INTO deliveries (id, wedding_id, channel, file_count, zip_size, link_url, status, created_at) VALUES "
        "('d-stale', 'w1', 'email', 1, 1000, 'https://ab12.ngrok-free.app/indir?t=old&ngrok-skip-browser-warning=1',"
        " 'sent', '2026-01-01T10:00:00+00:00'),"
        "('d-queued', 'w1', 'email', 1, 1000, 'https://ab12.ngrok-free.app/indir?t=q', 'queued',"
        " '2026-01-01T10:00:00+00:00');"));
  }
  ASSERT_TRUE(tunnel::start_tunnel(state, events.sink()));
  ASSERT_TRUE(events.wait_for(is_ready, 10s));
  const auto link = [&](const char* id) {
    auto conn = state.db->lock();
    return conn->query_row("SELECT link_url FROM deliveries WHERE id = ?1",
                           [](const db::Statement& row) { return row.column_text(0); }, std::string(id));
  };
  std::string renewed_link;
  for (int i = 0; i < 200 && !renewed_link.starts_with(local_address() + "/indir?t="); ++i) {
    std::this_thread::sleep_for(20ms);
    renewed_link = link("d-stale").value_or("");
  }
  EXPECT_TRUE(renewed_link.starts_with(local_address() + "/indir?t=")) << renewed_link;
  EXPECT_TRUE(renewed_link.ends_with("&ngrok-skip-browser-warning=1")) << renewed_link;
  EXPECT_EQ(link("d-queued").value_or(""), "https://ab12.ngrok-free.app/indir?t=q") << "only sent ones";
}

TEST_F(Supervisor, NamedCloudflareTunnelGetsItsTokenThroughTheEnvironment) {
  use_environment();
  set("tunnel_provider", "cloudflared");
  set("cloudflared_token", "eyJhSECRETTOKEN");
  set("cloudflared_url", "https://teslimat.studyom.com");
  auto started = tunnel::start_tunnel(state, events.sink());
  ASSERT_TRUE(started) << started.error().message;
  std::this_thread::sleep_for(200ms);
  const auto programs = launches();
  ASSERT_EQ(programs.size(), 1u);
  EXPECT_NE(programs[0].find("tunnel --no-autoupdate run token=set"), std::string::npos) << programs[0];
  EXPECT_EQ(programs[0].find("SECRET"), std::string::npos);
}

TEST_F(Supervisor, AServerWithoutOurProofIsNeverTaken) {
  HealthPeer impostor(HealthPeer::Mode::no_proof, secret);
  ScopedEnv port("FAKE_TUNNEL_PORT", std::to_string(impostor.port()));
  use_environment();
  set("tunnel_provider", "bore");
  ASSERT_TRUE(tunnel::start_tunnel(state, events.sink()));
  const std::string refusal = "Adres sunucumuz olarak doğrulanamadı: " + impostor.url();
  ASSERT_TRUE(events.wait_for([&](const json& s) { return s["error"] == refusal; }, 10s));
  // The next program of the order is tried; it leads to the same stranger.
  ASSERT_TRUE(events.wait_for([](const json& s) { return s["provider"] == "cloudflared"; }, 5s));
  EXPECT_FALSE(events.wait_for(is_ready, 1s));
  EXPECT_EQ(setting("public_download_url"), std::nullopt);
  EXPECT_FALSE(state.tunnel->ready);
}

TEST_F(Supervisor, ADeadProgramIsStartedAgainAfterTheBackOff) {
  ScopedEnv mode("FAKE_TUNNEL_MODE", "die");
  ScopedEnv after("FAKE_TUNNEL_DIE_AFTER", "0");
  use_environment();
  set("tunnel_provider", "bore");
  ASSERT_TRUE(tunnel::start_tunnel(state, events.sink()));
  const auto died = events.wait_for(
      [](const json& s) {
        return s["message"] == "Tünel yeniden başlatılıyor..." &&
               s["error"].get<std::string>().starts_with("bore kapandı (çıkış kodu 1)");
      },
      5s);
  ASSERT_TRUE(died);
  const auto again = events.wait_for([](const json& s) { return s["message"] == "bore tüneli başlatılıyor..."; },
                                     5s, *died);
  ASSERT_TRUE(again);
  const auto all = events.all();
  EXPECT_GE(all[*again].at - all[*died].at, env.timings.backoff_first);
  for (int i = 0; i < 100 && launches().size() < 2; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_GE(launches().size(), 2u);
}

TEST_F(Supervisor, StoppingEndsTheWholeProcessGroup) {
  ScopedEnv child("FAKE_TUNNEL_CHILD", "1");
  use_environment();
  set("tunnel_provider", "bore");
  ASSERT_TRUE(tunnel::start_tunnel(state, events.sink()));
  ASSERT_TRUE(events.wait_for(is_ready, 10s));
  const pid_t group = pid_of(launches().at(0));
  ASSERT_FALSE(pgrep_group(group).empty()) << "the fake and its child run";
  const tunnel::TunnelStatus stopped = tunnel::stop_tunnel(*state.tunnel, events.sink());
  EXPECT_EQ(records::serialize_tunnel_status(stopped),
            R"({"running":false,"ready":false,"url":null,"error":null,"message":"Durduruldu","provider":"bore"})");
  EXPECT_EQ(pgrep_group(group), "");
  EXPECT_EQ(events.all().back().payload, records::serialize_tunnel_status(stopped));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(launches().size(), 1u) << "nothing starts after a stop";
}

TEST_F(Supervisor, AMissingChosenProgramIsNamedInTheStatusOfTheNextOne) {
  use_environment();
  set("tunnel_provider", "ngrok");  // without an authtoken
  auto started = tunnel::start_tunnel(state, events.sink());
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_EQ(started->provider, "bore");
  EXPECT_EQ(started->message, "ngrok için authtoken girilmemiş — bore tüneli başlatılıyor...");
}

TEST_F(Supervisor, MissingProgramsAreSkippedWithTheirReason) {
  // No tunnel program at all; npx (which would ask the npm registry) does not count.
  std::filesystem::create_symlink(kFixtures + "/npx", dir.path / "npx");
  ScopedEnv bare("PATH", dir.path.string());
  use_environment();
  set("tunnel_provider", "auto");
  auto started = tunnel::start_tunnel(state, events.sink());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message,
            "Hiçbir tünel programı başlatılamadı (bore: bore kurulu değil; Cloudflare: cloudflared "
            "kurulu değil; localtunnel: localtunnel kurulu değil)");
  const auto status = state.tunnel->status();
  EXPECT_FALSE(status.running);
  EXPECT_EQ(status.error, started.error().message);
  EXPECT_EQ(status.message, "Tünel kurulamadı — cloudflared veya bore kurun");
  EXPECT_TRUE(launches().empty()) << launches().front();
}

}  // namespace
}  // namespace velmora::test
