#include "tunnel/settings_migration.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "db/settings.hpp"
#include "text/unicode.hpp"
#include "tunnel/tools.hpp"

namespace velmora::tunnel {

namespace {

std::string trimmed_lower(std::string_view text) { return text::to_lower(text::trim(text)); }

// Words of the example addresses shown in forms and guides.
constexpr std::array<std::string_view, 7> kPlaceholderWords = {
    "example", "ornek", "örnek", "yourdomain", "your-domain", "alanadi", "alan-adi"};

// Two-label public suffixes under which a three-label host still has no sub-domain.
constexpr std::array<std::string_view, 8> kSecondLevelSuffixes = {
    "com.tr", "net.tr", "org.tr", "gen.tr", "web.tr", "biz.tr", "info.tr", "co.uk"};

std::size_t label_count(std::string_view host) {
  return static_cast<std::size_t>(std::count(host.begin(), host.end(), '.')) + 1;
}

bool has_subdomain(std::string_view host) {
  const std::size_t labels = label_count(host);
  if (labels < 3) return false;
  if (labels > 3) return true;
  const std::string_view suffix = host.substr(host.find('.') + 1);
  return std::find(kSecondLevelSuffixes.begin(), kSecondLevelSuffixes.end(), suffix) ==
         kSecondLevelSuffixes.end();
}

void store(db::Connection& conn, std::string_view key, std::string_view value) {
  (void)db::set_setting(conn, key, value);
}

}  // namespace

bool is_valid_cloudflared_url(std::string_view url) {
  const std::string lower = trimmed_lower(url);
  constexpr std::string_view kScheme = "https://";
  if (!lower.starts_with(kScheme)) return false;
  std::string_view host = std::string_view(lower).substr(kScheme.size());
  host = host.substr(0, host.find_first_of("/:?#"));
  while (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty() || host.find_first_of(" @") != std::string_view::npos) return false;
  if (std::any_of(kPlaceholderWords.begin(), kPlaceholderWords.end(),
                  [&](std::string_view word) { return host.find(word) != std::string_view::npos; }))
    return false;
  return has_subdomain(host);
}

bool migrate_tunnel_settings(db::Connection& conn) {
  const records::AppSettings settings = db::load_settings(conn);
  bool changed = false;

  const bool url_given = !text::is_blank(settings.cloudflared_url);
  const bool url_valid = is_valid_cloudflared_url(settings.cloudflared_url);
  if (url_given && !url_valid) {
    store(conn, "cloudflared_url", "");
    fmt::print(stderr, "Geçersiz Cloudflare tünel adresi temizlendi: {}\n", settings.cloudflared_url);
    changed = true;
  }

  const std::string provider = trimmed_lower(settings.tunnel_provider);
  const bool named_tunnel = url_valid && !text::is_blank(settings.cloudflared_token);
  if (provider.empty() || provider == "ngrok" || (provider == "cloudflared" && !named_tunnel)) {
    store(conn, "tunnel_provider", "auto");
    fmt::print(stderr, "Tünel sağlayıcısı otomatik moda alındı (önceki: \"{}\")\n",
               settings.tunnel_provider);
    changed = true;
  }

  if (text::to_lower(settings.public_download_url).find("ngrok") != std::string::npos) {
    store(conn, "public_download_url", "");
    fmt::print(stderr, "Eski ngrok müşteri adresi temizlendi: {}\n", settings.public_download_url);
    changed = true;
  }
  return changed;
}

bool is_stale_ngrok_url(const records::AppSettings& settings, std::string_view url) {
  const std::string provider = trimmed_lower(settings.tunnel_provider);
  if (provider != "auto" && provider != "ngrok" && provider != "cloudflared") return false;
  if (text::to_lower(url).find("ngrok") == std::string::npos) return false;
  return find_tunnel_program("cloudflared").has_value();
}

}  // namespace velmora::tunnel
