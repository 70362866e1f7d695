// Settings save with the workspace reset, the tunnel restart decision, and the WhatsApp
// relay status, on a real database.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "command_fixture.hpp"
#include "commands/settings_commands.hpp"
#include "db/settings.hpp"
#include "records/settings_json.hpp"

namespace velmora::commands {
namespace {

namespace fs = std::filesystem;

class Settings : public testing::CommandTest {
 protected:
  void SetUp() override {
    sql("INSERT INTO settings (key, value) VALUES ('download_secret', 'secret'),"
        " ('onboarding_complete', 'true'), ('assistant_active_thread_id', 't1');"
        "INSERT INTO weddings (id, date, venue, email_primary, phone_primary)"
        " VALUES ('w', '2024-06-01', 'Salon', 'a@example.com', '+905551112233');"
        "INSERT INTO message_sessions (id, channel, sender_id, wedding_id) VALUES ('s', 'whatsapp', '+90', 'w');"
        "INSERT INTO messages (id, session_id, direction, content) VALUES ('m', 's', 'inbound', 'x');"
        "INSERT INTO deliveries (id, wedding_id) VALUES ('d', 'w');"
        "INSERT INTO activity_log (id, wedding_id, event_type, message, created_at)"
        " VALUES ('a', 'w', 'delivery_sent', 'x', 't');"
        "INSERT INTO audit_log (id, action, details, created_at) VALUES ('u', 'wedding.create', 'x', 't');"
        "INSERT INTO assistant_threads (id, title, created_at, updated_at) VALUES ('t1', 'x', 't', 't');");
    fs::create_directories(data_dir / "deliveries");
    std::ofstream(data_dir / "deliveries" / "d.zip") << "zip";
  }
  records::AppSettings stored() {
    auto guard = db->lock();
    return db::load_settings(*guard);
  }
  std::string save(records::AppSettings s) {
    return call("save_settings",
                "{\"settings\":" + records::app_settings_to_json(s) + "}");
  }
  std::int64_t studio_rows() {
    return count(
        "SELECT (SELECT COUNT(*) FROM weddings) + (SELECT COUNT(*) FROM message_sessions) +"
        " (SELECT COUNT(*) FROM messages) + (SELECT COUNT(*) FROM deliveries) +"
        " (SELECT COUNT(*) FROM activity_log) + (SELECT COUNT(*) FROM audit_log) +"
        " (SELECT COUNT(*) FROM assistant_threads)");
  }
};

TEST_F(Settings, GetSettingsAnswersTheStoredRecordWithDefaults) {
  const std::string got = resolved("get_settings");
  auto parsed = records::parse_json(got);
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["smtp_port"], 587);
  EXPECT_EQ((*parsed)["workspace_preset"], "wedding");
  EXPECT_EQ((*parsed)["tunnel_provider"], "auto");
  EXPECT_EQ(parsed->size(), 28u);
}

TEST_F(Settings, TheWorkspaceIsResetOnlyWhenTheKindReallyChanges) {
  struct Case {
    const char* preset;
    bool reset;
  };
  // Nothing stored yet: the stored kind is "wedding".
  const Case cases[] = {{"wedding", false}, {" wedding", false}, {"Wedding", false},
                        {"düğün", false},   {"", false},         {"photo", true}};
  for (const Case& c : cases) {
    records::AppSettings s = stored();
    s.workspace_preset = c.preset;
    EXPECT_EQ(save(s), fmt::format(R"({{"resolve":{{"workspace_reset":{},"tunnel_restarted":false}}}})",
                                   c.reset ? "true" : "false"))
        << c.preset;
    EXPECT_EQ(stored().workspace_preset, c.preset);  // the sent text, unchanged
    EXPECT_EQ(studio_rows() == 0, c.reset) << c.preset;
    EXPECT_EQ(fs::exists(data_dir / "deliveries"), !c.reset) << c.preset;
  }
  auto guard = db->lock();
  EXPECT_EQ(db::get_setting(*guard, "download_secret"), "secret");
  EXPECT_EQ(db::get_setting(*guard, "onboarding_complete"), "true");
  EXPECT_EQ(db::get_setting(*guard, "assistant_active_thread_id"), std::nullopt);
}

TEST_F(Settings, AResetAnswersTrueWithoutADeliveriesFolder) {
  fs::remove_all(data_dir / "deliveries");
  records::AppSettings s = stored();
  s.workspace_preset = "video";
  EXPECT_EQ(save(s), R"({"resolve":{"workspace_reset":true,"tunnel_restarted":false}})");
}

TEST_F(Settings, AFailingResetLeavesEverythingAsItWas) {
  sql("CREATE TRIGGER refuse BEFORE DELETE ON audit_log BEGIN SELECT RAISE(ABORT, 'kilitli'); END;");
  const std::int64_t before = studio_rows();
  records::AppSettings s = stored();
  s.workspace_preset = "photo";
  s.smtp_host = "smtp.example.com";
  EXPECT_EQ(rejected("save_settings", "{\"settings\":" + records::app_settings_to_json(s) + "}"),
            "kilitli");
  EXPECT_EQ(studio_rows(), before);
  EXPECT_EQ(stored().workspace_preset, "wedding");
  EXPECT_EQ(stored().smtp_host, "");
  EXPECT_TRUE(fs::exists(data_dir / "deliveries" / "d.zip"));
}

TEST_F(Settings, ARecordWithAMissingKeyIsRejectedBeforeAnythingChanges) {
  EXPECT_EQ(rejected("save_settings", R"({"settings":{"smtp_host":"x"}})"),
            "invalid args `settings` for command `save_settings`: missing field `smtp_port`");
}

TEST(TunnelRestart, DecisionTable) {
  const auto with = [](std::string provider, std::string ngrok = "") {
    records::AppSettings s;
    s.tunnel_provider = std::move(provider);
    s.ngrok_authtoken = std::move(ngrok);
    return s;
  };
  const std::optional<std::string> none;
  struct Case {
    records::AppSettings old, next;
    std::optional<std::string> running;
    bool restart;
    const char* what;
  };
  const Case cases[] = {
      {with("auto"), with("auto", "tok"), none, true, "only the ngrok token changed"},
      {with("auto"), with("auto"), "ngrok", false, "auto unchanged, whatever runs"},
      {with("auto"), with("auto"), none, false, "auto unchanged, nothing runs"},
      {with(" Cloudflared "), with(" Cloudflared "), "cloudflared", false, "same program"},
      {with("ngrok"), with("ngrok"), "cloudflared", true, "another program runs"},
      {with("ngrok"), with("ngrok"), none, true, "no program runs"},
      {with("localtunnel"), with("localtunnel"), none, false, "not chosen by name"},
      {with("auto"), with("bore"), "bore", true, "provider text changed"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tunnel_restart_wanted(c.old, c.next, c.running), c.restart) << c.what;
}

class WhatsApp : public testing::CommandTest {
 protected:
  void poll(const std::string& value) {
    sql("INSERT INTO settings (key, value) VALUES ('whatsapp_last_poll_ok', '" + value +
        "') ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  }
  std::string configure(const std::string& phone, const std::string& token,
                        const std::string& url, const std::string& key) {
    return resolved("configure_whatsapp",
                    records::write_json(records::Json{{"phoneId", phone}, {"token", token},
                                                      {"relayUrl", url}, {"relayApiKey", key}}));
  }
  std::int64_t now_seconds() {
    return std::chrono::floor<std::chrono::seconds>(clock.now().time_since_epoch()).count();
  }
};

TEST_F(WhatsApp, StatusLinesInTheirOrder) {
  const std::string missing = "WhatsApp API bilgileri eksik. Meta Business hesabından Phone ID ve Token girin.";
  EXPECT_EQ(resolved("get_whatsapp_status"),
            R"({"configured":false,"connected":false,"phone_id":"","message":")" + missing + "\"}");
  EXPECT_EQ(configure("", "", "https://relay", "key"),
            R"({"configured":false,"connected":false,"phone_id":"","message":")" + missing + "\"}");
  EXPECT_EQ(configure("123", "tok", "https://relay", ""),
            R"({"configured":true,"connected":false,"phone_id":"123","message":)"
            R"("Relay sunucu adresi eksik. cloud/relay kurulumunu tamamlayın."})");
  const std::string configured =
      R"({"configured":true,"connected":false,"phone_id":"123","message":"Yapılandırıldı. Relay bağlantısını test edin."})";
  const std::string active =
      R"({"configured":true,"connected":true,"phone_id":"123","message":"WhatsApp aktif — gelen mesajlar otomatik işleniyor."})";
  EXPECT_EQ(configure("123", "tok", "https://relay", "key"), configured);
  const std::int64_t now = now_seconds();
  const std::pair<std::string, const std::string*> polls[] = {
      {std::to_string(now - 119), &active},    {std::to_string(now - 120), &configured},
      {std::to_string(now + 500), &active},    {"+" + std::to_string(now), &active},
      {std::to_string(-5), &configured},       {"", &configured},
      {std::to_string(now) + " ", &configured}, {"abc", &configured},
      {"99999999999999999999999", &configured}};
  for (const auto& [value, expected] : polls) {
    poll(value);
    EXPECT_EQ(resolved("get_whatsapp_status"), *expected) << "poll '" << value << "'";
  }
  EXPECT_EQ(configure("", "", "", ""),
            R"({"configured":false,"connected":false,"phone_id":"","message":")" + missing + "\"}");
}

}  // namespace
}  // namespace velmora::commands
