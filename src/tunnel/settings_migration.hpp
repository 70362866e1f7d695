// Bringing tunnel settings of earlier versions up to date at start, and telling a stored
// ngrok address that a cloudflared or bore tunnel is to replace. The caller holds the
// database lock.
#pragma once

#include <string_view>

#include "db/sqlite.hpp"
#include "records/app_settings.hpp"

namespace velmora::tunnel {

// True when `url` is a Cloudflare named-tunnel address a customer can reach: an
// "https://" address whose host has a sub-domain and is no example or placeholder.
[[nodiscard]] bool is_valid_cloudflared_url(std::string_view url);

// Each change is written with the settings upsert (a failed write is ignored) and told on
// stderr: `cloudflared_url` is cleared when it is not a valid named-tunnel address;
// `tunnel_provider` becomes "auto" when it is blank, "ngrok", or "cloudflared" without a
// token and a valid address; `public_download_url` is cleared when it names ngrok.
// Answers whether anything changed.
bool migrate_tunnel_settings(db::Connection& conn);

// True when cloudflared is installed, the provider (trimmed, lower-cased) is "auto",
// "ngrok" or "cloudflared", and the lower-cased address names ngrok.
[[nodiscard]] bool is_stale_ngrok_url(const records::AppSettings& settings, std::string_view url);

}  // namespace velmora::tunnel
