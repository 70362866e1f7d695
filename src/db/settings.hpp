// The settings store: key/value texts in the table `settings`, the whole AppSettings
// record read with a default for every missing or unreadable key, and written key by key
// inside one savepoint. Every function takes the locked connection. No value is ever
// logged: several are passwords and tokens.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "records/app_settings.hpp"

namespace velmora::db {

// The one statement by which every settings key is written (?1 key, ?2 value).
inline constexpr std::string_view kSettingsUpsert =
    "INSERT INTO settings (key, value) VALUES (?1, ?2)\n"
    "         ON CONFLICT(key) DO UPDATE SET value = excluded.value";

// The stored text of `key`; nothing when there is no such row, when the value is not
// text, or when the query fails. An empty stored text comes back as "".
[[nodiscard]] std::optional<std::string> get_setting(Connection& conn, std::string_view key);

// Writes one key with the settings upsert.
Status set_setting(Connection& conn, std::string_view key, std::string_view value);

// The record with every default (ports 587 and 993, provider "gemini", its model
// "gemini-2.5-flash", workspace "wedding", tunnel "auto").
[[nodiscard]] records::AppSettings default_settings();

// The stored record; a missing or unreadable key keeps its default. Never fails.
[[nodiscard]] records::AppSettings load_settings(Connection& conn);

// Saves the record's 28 keys in field order, after filling the mail fields the user left
// empty from related ones (sender and IMAP login from the SMTP login, the Gmail IMAP
// host). All keys are written or none: a failure rolls the save back and is returned.
Status store_settings(Connection& conn, const records::AppSettings& settings);

// The model for `provider`: for "groq", "openai" and "gemini" the trimmed model when it
// is one of the provider's models, else the provider's first model; for any other
// provider the trimmed model.
[[nodiscard]] std::string normalize_ai_model(std::string_view provider, std::string_view model);

}  // namespace velmora::db
