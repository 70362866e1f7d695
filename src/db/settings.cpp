#include "db/settings.hpp"

#include "db/ai_providers.hpp"

#include <array>
#include <charconv>
#include <cstdint>

#include "core/url.hpp"
#include "core/utf8.hpp"

namespace velmora::db {
namespace {

using records::AppSettings;

// One key of the record: exactly one of the three members is set.
struct Key {
  std::string_view name;
  std::string AppSettings::*text = nullptr;
  std::uint16_t AppSettings::*port = nullptr;
  bool AppSettings::*flag = nullptr;
};

// The 28 keys in field order, the order in which they are written.
const Key kKeys[] = {
    {"smtp_host", &AppSettings::smtp_host},
    {"smtp_port", nullptr, &AppSettings::smtp_port},
    {"smtp_user", &AppSettings::smtp_user},
    {"smtp_password", &AppSettings::smtp_password},
    {"smtp_from", &AppSettings::smtp_from},
    {"imap_host", &AppSettings::imap_host},
    {"imap_port", nullptr, &AppSettings::imap_port},
    {"imap_user", &AppSettings::imap_user},
    {"imap_password", &AppSettings::imap_password},
    {"ai_provider", &AppSettings::ai_provider},
    {"gemini_api_key", &AppSettings::gemini_api_key},
    {"groq_api_key", &AppSettings::groq_api_key},
    {"openai_api_key", &AppSettings::openai_api_key},
    {"openai_model", &AppSettings::openai_model},
    {"photographer_name", &AppSettings::photographer_name},
    {"photographer_email", &AppSettings::photographer_email},
    {"profile_image_path", &AppSettings::profile_image_path},
    {"relay_url", &AppSettings::relay_url},
    {"relay_api_key", &AppSettings::relay_api_key},
    {"whatsapp_phone_id", &AppSettings::whatsapp_phone_id},
    {"whatsapp_token", &AppSettings::whatsapp_token},
    {"public_download_url", &AppSettings::public_download_url},
    {"ngrok_authtoken", &AppSettings::ngrok_authtoken},
    {"dark_mode", nullptr, nullptr, &AppSettings::dark_mode},
    {"workspace_preset", &AppSettings::workspace_preset},
    {"tunnel_provider", &AppSettings::tunnel_provider},
    {"cloudflared_token", &AppSettings::cloudflared_token},
    {"cloudflared_url", &AppSettings::cloudflared_url},
};
static_assert(std::size(kKeys) == 28);

constexpr auto& kProviders = kAiProviders;

constexpr std::string_view kGmailImapHost = "imap.gmail.com";

// An unsigned 16-bit decimal: an optional "+", then digits only.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  std::uint16_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> get_setting(Connection& conn, std::string_view key) {
  auto value = conn.query_row("SELECT value FROM settings WHERE key = ?1",
                              [](const Statement& row) { return row.column_text(0); }, key);
  if (!value) return std::nullopt;
  return std::move(*value);
}

Status set_setting(Connection& conn, std::string_view key, std::string_view value) {
  auto changed = conn.execute(kSettingsUpsert, key, value);
  if (!changed) return std::unexpected(changed.error());
  return {};
}

AppSettings default_settings() { return AppSettings{}; }

std::string normalize_ai_model(std::string_view provider, std::string_view model) {
  const std::string repaired = repair_utf8(model);
  const std::string_view trimmed = trim_white_space(repaired);
  for (const AiProvider& p : kProviders) {
    if (p.name != provider) continue;
    for (std::string_view known : p.models)
      if (known == trimmed) return std::string(trimmed);
    return std::string(p.models.front());
  }
  return std::string(trimmed);
}

const Key* find_key(std::string_view name) {
  for (const Key& key : kKeys)
    if (key.name == name) return &key;
  return nullptr;
}

AppSettings load_settings(Connection& conn) {
  static const AppSettings kDefaults = default_settings();
  AppSettings s = kDefaults;
  bool provider_stored = false;
  // One pass over the table gives what 28 get_setting calls would (a row whose key or
  // value is not text counts as absent), at a small part of the cost.
  auto stmt = conn.prepare("SELECT key, value FROM settings");
  while (stmt) {
    auto row = stmt->step();
    if (!row || !*row) break;
    auto name = stmt->column_text(0);
    auto stored = stmt->column_text(1);
    const Key* key = name ? find_key(*name) : nullptr;
    if (key == nullptr || !stored) continue;
    if (key->text) {
      s.*key->text = std::move(*stored);
      provider_stored = provider_stored || key->name == "ai_provider";
    } else if (key->port) {
      s.*key->port = parse_port(*stored).value_or(kDefaults.*key->port);
    } else {
      s.*key->flag = *stored == "true";
    }
  }
  if (!provider_stored && !s.openai_api_key.empty()) s.ai_provider = "openai";
  s.openai_model = normalize_ai_model(s.ai_provider, s.openai_model);
  s.public_download_url = normalize_public_base_url(s.public_download_url);
  return s;
}

Status store_settings(Connection& conn, const AppSettings& settings) {
  AppSettings s = settings;
  if (s.smtp_from.empty() && !s.smtp_user.empty()) s.smtp_from = s.smtp_user;
  if (s.imap_user.empty() && !s.smtp_user.empty()) s.imap_user = s.smtp_user;
  if (s.imap_password.empty() && !s.smtp_password.empty()) s.imap_password = s.smtp_password;
  if (s.imap_host.empty() && s.smtp_host.find("gmail") != std::string::npos) {
    s.imap_host = kGmailImapHost;
    if (s.imap_port == 0) s.imap_port = 993;
  }
  s.openai_model = normalize_ai_model(s.ai_provider, s.openai_model);
  s.public_download_url = normalize_public_base_url(s.public_download_url);

  return in_savepoint(conn, [&](Connection& c) -> Status {
    for (const Key& key : kKeys) {
      std::string value;
      if (key.text) value = s.*key.text;
      else if (key.port) value = std::to_string(s.*key.port);
      else value = s.*key.flag ? "true" : "false";
      if (auto ok = set_setting(c, key.name, value); !ok) return ok;
    }
    return {};
  });
}

}  // namespace velmora::db
