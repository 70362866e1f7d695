#include <gtest/gtest.h>

#include "db/settings.hpp"
#include "db/test_support.hpp"

using velmora::db::Connection;
using velmora::db::get_setting;
using velmora::db::load_settings;
using velmora::db::set_setting;
using velmora::db::Statement;
using velmora::db::store_settings;
using velmora::records::AppSettings;
using velmora::test::TempDatabase;

namespace {

// Every row of the table, "key=value" in key order.
std::vector<std::string> table(Connection& conn) {
  auto rows = conn.query_all("SELECT key || '=' || value FROM settings ORDER BY key",
                             [](const Statement& r) { return r.column_text(0); });
  EXPECT_TRUE(rows);
  return rows.value_or(std::vector<std::string>{});
}

}  // namespace

TEST(Settings, EmptyTableLoadsTheDefaults) {
  TempDatabase db;
  const AppSettings s = load_settings(db.conn);
  EXPECT_EQ(s, velmora::db::default_settings());
  EXPECT_EQ(s.smtp_port, 587);
  EXPECT_EQ(s.imap_port, 993);
  EXPECT_EQ(s.ai_provider, "gemini");
  EXPECT_EQ(s.openai_model, "gemini-2.5-flash");
  EXPECT_EQ(s.workspace_preset, "wedding");
  EXPECT_EQ(s.tunnel_provider, "auto");
  EXPECT_FALSE(s.dark_mode);
}

TEST(Settings, GetSettingTreatsUnreadableAsAbsent) {
  TempDatabase db;
  ASSERT_TRUE(db.conn.execute_batch(
      "INSERT INTO settings VALUES ('empty', ''), ('blob', x'00ff'), ('text', 'değer');"));
  EXPECT_EQ(get_setting(db.conn, "empty"), "");
  EXPECT_EQ(get_setting(db.conn, "text"), "değer");
  EXPECT_EQ(get_setting(db.conn, "blob"), std::nullopt);
  EXPECT_EQ(get_setting(db.conn, "missing"), std::nullopt);
  ASSERT_TRUE(set_setting(db.conn, "text", "yeni"));
  EXPECT_EQ(get_setting(db.conn, "text"), "yeni");
  ASSERT_TRUE(db.conn.execute_batch("DROP TABLE settings"));
  EXPECT_EQ(get_setting(db.conn, "text"), std::nullopt);  // a failing query counts as absent
  EXPECT_EQ(set_setting(db.conn, "text", "x").error().message, "no such table: settings");
  EXPECT_EQ(load_settings(db.conn), velmora::db::default_settings());
}

TEST(Settings, PortsParseAsUnsigned16BitDecimals) {
  struct Case {
    std::optional<std::string> stored;
    std::uint16_t smtp, imap;
  } cases[] = {
      {std::nullopt, 587, 993}, {"", 587, 993},      {"+", 587, 993},      {"abc", 587, 993},
      {"-1", 587, 993},         {"-0", 587, 993},    {"70000", 587, 993},  {"65536", 587, 993},
      {" 25", 587, 993},        {"25 ", 587, 993},   {"++25", 587, 993},   {"2.5", 587, 993},
      {"+25", 25, 25},          {"0", 0, 0},         {"0025", 25, 25},     {"65535", 65535, 65535},
  };
  for (const auto& c : cases) {
    TempDatabase db;
    if (c.stored) {
      ASSERT_TRUE(set_setting(db.conn, "smtp_port", *c.stored));
      ASSERT_TRUE(set_setting(db.conn, "imap_port", *c.stored));
    }
    const AppSettings s = load_settings(db.conn);
    EXPECT_EQ(s.smtp_port, c.smtp) << c.stored.value_or("(absent)");
    EXPECT_EQ(s.imap_port, c.imap) << c.stored.value_or("(absent)");
  }
}

TEST(Settings, DarkModeIsExactlyTrue) {
  const std::pair<std::string, bool> cases[] = {
      {"true", true}, {"True", false}, {"1", false}, {" true", false}, {"", false}, {"false", false}};
  for (const auto& [stored, expected] : cases) {
    TempDatabase db;
    ASSERT_TRUE(set_setting(db.conn, "dark_mode", stored));
    EXPECT_EQ(load_settings(db.conn).dark_mode, expected) << stored;
  }
}

TEST(Settings, AiProviderAndModelRules) {
  struct Case {
    std::optional<std::string> provider, key, model;
    std::string loaded_provider, loaded_model;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "gemini", "gemini-2.5-flash"},
      {std::nullopt, "sk-1", "gemini-2.5-flash", "openai", "gpt-4o-mini"},
      {std::nullopt, "sk-1", "gpt-4o", "openai", "gpt-4o"},
      {std::nullopt, "", "gemini-2.0-flash", "gemini", "gemini-2.0-flash"},
      {"", "sk-1", "  anything\t", "", "anything"},  // stored empty: no "openai" fallback
      {"groq", std::nullopt, " llama-3.1-8b-instant ", "groq", "llama-3.1-8b-instant"},
      {"groq", std::nullopt, "gpt-4o", "groq", "llama-3.3-70b-versatile"},
      {"Groq", std::nullopt, "my-model ", "Groq", "my-model"},
      {"gemini", std::nullopt, "\u00a0gemini-2.5-flash-lite\u3000", "gemini", "gemini-2.5-flash-lite"},
      {"openai", std::nullopt, std::nullopt, "openai", "gpt-4o-mini"},
      {"off", std::nullopt, "", "off", ""},
  };
  for (const auto& c : cases) {
    TempDatabase db;
    const std::pair<const char*, const std::optional<std::string>&> stored[] = {
        {"ai_provider", c.provider}, {"openai_api_key", c.key}, {"openai_model", c.model}};
    for (const auto& [key, value] : stored) {
      if (value) {
        ASSERT_TRUE(set_setting(db.conn, key, *value));
      }
    }
    const AppSettings s = load_settings(db.conn);
    const std::string label = c.provider.value_or("(absent)") + "/" + c.model.value_or("(absent)");
    EXPECT_EQ(s.ai_provider, c.loaded_provider) << label;
    EXPECT_EQ(s.openai_model, c.loaded_model) << label;
    // Saving what was loaded keeps the model as loaded.
    ASSERT_TRUE(store_settings(db.conn, s));
    EXPECT_EQ(get_setting(db.conn, "openai_model"), c.loaded_model) << label;
  }
}

TEST(Settings, SavingFillsTheMailFields) {
  struct Case {
    const char* name;
    AppSettings in;
    std::vector<std::string> expected;  // "key=value" rows the save must leave
  };
  const auto with = [](auto&& edit) {
    AppSettings s;
    edit(s);
    return s;
  };
  const Case cases[] = {
      {"sender and IMAP login from the SMTP login",
       with([](AppSettings& s) { s.smtp_user = "stüdyo@example.com"; }),
       {"smtp_from=stüdyo@example.com", "imap_user=stüdyo@example.com", "imap_host="}},
      {"IMAP password from the SMTP password", with([](AppSettings& s) { s.smtp_password = "gizli"; }),
       {"imap_password=gizli"}},
      {"blanks count as filled",
       with([](AppSettings& s) { s.smtp_user = "u"; s.smtp_from = " "; s.imap_user = " "; }),
       {"smtp_from= ", "imap_user= "}},
      {"Gmail host and port 0",
       with([](AppSettings& s) { s.smtp_host = "smtp.gmail.com"; s.imap_port = 0; }),
       {"imap_host=imap.gmail.com", "imap_port=993"}},
      {"Gmail host keeps a chosen port",
       with([](AppSettings& s) { s.smtp_host = "smtp.gmail.com"; s.imap_port = 143; }),
       {"imap_host=imap.gmail.com", "imap_port=143"}},
      {"Gmail in capitals fills nothing",
       with([](AppSettings& s) { s.smtp_host = "SMTP.GMAIL.COM"; s.imap_port = 0; }),
       {"imap_host=", "imap_port=0"}},
      {"an IMAP host of one's own stays",
       with([](AppSettings& s) { s.smtp_host = "smtp.gmail.com"; s.imap_host = "imap.x.org"; }),
       {"imap_host=imap.x.org", "imap_port=993"}},
      {"booleans and URLs in their stored form",
       with([](AppSettings& s) { s.public_download_url = " HTTPS://Abc.Example.com:443/download/x/ "; }),
       {"dark_mode=false", "public_download_url=https://abc.example.com", "smtp_port=587"}},
  };
  for (const auto& c : cases) {
    TempDatabase db;
    ASSERT_TRUE(store_settings(db.conn, c.in)) << c.name;
    const auto rows = table(db.conn);
    EXPECT_EQ(rows.size(), 28u) << c.name;
    for (const auto& row : c.expected)
      EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << c.name << ": " << row;
  }
}

TEST(Settings, SavedRecordLoadsBack) {
  TempDatabase db;
  AppSettings s;
  s.smtp_host = "mail.stüdyo.com";
  s.smtp_port = 465;
  s.smtp_user = "a@b.c";
  s.smtp_from = "Stüdyo <a@b.c>";
  s.imap_user = "a@b.c";
  s.imap_password = "p\"w\\\n";
  s.smtp_password = "p\"w\\\n";
  s.ai_provider = "openai";
  s.openai_model = "gpt-4.1-mini";
  s.openai_api_key = "sk-x";
  s.public_download_url = "https://abc.trycloudflare.com";
  s.dark_mode = true;
  s.workspace_preset = "photo";
  s.tunnel_provider = "bore";
  ASSERT_TRUE(store_settings(db.conn, s));
  EXPECT_EQ(load_settings(db.conn), s);
  EXPECT_EQ(get_setting(db.conn, "public_download_url"), "https://abc.trycloudflare.com");
  // An address stored outside the record is normalised on loading.
  ASSERT_TRUE(set_setting(db.conn, "public_download_url", "HTTP://Host.example:8080/download/t/"));
  EXPECT_EQ(load_settings(db.conn).public_download_url, "http://host.example:8080");
}

TEST(Settings, FailedSaveLeavesTheStoredRecordAsItWas) {
  TempDatabase db;
  AppSettings before;
  before.smtp_host = "old.example.com";
  before.smtp_password = "eski";
  ASSERT_TRUE(store_settings(db.conn, before));
  ASSERT_TRUE(set_setting(db.conn, "download_secret", "s3cret"));
  const auto stored = table(db.conn);

  // A key in the middle of the record refuses to be written.
  ASSERT_TRUE(db.conn.execute_batch(R"(
      CREATE TRIGGER refuse_insert BEFORE INSERT ON settings WHEN NEW.key = 'openai_model'
      BEGIN SELECT RAISE(ABORT, 'disk is full'); END;
      CREATE TRIGGER refuse_update BEFORE UPDATE ON settings WHEN NEW.key = 'openai_model'
      BEGIN SELECT RAISE(ABORT, 'disk is full'); END;)"));
  AppSettings after = before;
  after.smtp_host = "new.example.com";
  after.smtp_password = "yeni";
  after.dark_mode = true;
  auto saved = store_settings(db.conn, after);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "disk is full");
  EXPECT_EQ(table(db.conn), stored);
  EXPECT_EQ(load_settings(db.conn), load_settings(db.conn));
  EXPECT_EQ(load_settings(db.conn).smtp_host, "old.example.com");

  // The connection is usable afterwards, outside any transaction.
  ASSERT_TRUE(db.conn.execute_batch("DROP TRIGGER refuse_insert; DROP TRIGGER refuse_update;"));
  ASSERT_TRUE(store_settings(db.conn, after));
  EXPECT_EQ(load_settings(db.conn).smtp_host, "new.example.com");

  // From an empty table, a failed save leaves it empty.
  TempDatabase fresh;
  ASSERT_TRUE(fresh.conn.execute_batch(R"(
      CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.key = 'dark_mode'
      BEGIN SELECT RAISE(ABORT, 'refused'); END;)"));
  EXPECT_FALSE(store_settings(fresh.conn, after));
  EXPECT_TRUE(table(fresh.conn).empty());
}
