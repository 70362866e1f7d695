#include "app/maintenance.hpp"

#include <fmt/format.h>

#include "app/threads.hpp"
#include "commands/dashboard.hpp"
#include "db/db_handle.hpp"
#include "db/settings.hpp"
#include "mail/filter.hpp"
#include "tunnel/addresses.hpp"
#include "tunnel/public_link.hpp"
#include "tunnel/settings_migration.hpp"
#include "tunnel/supervisor.hpp"

namespace velmora::app {

namespace {

void clear_public_address(db::Connection& conn) { (void)db::set_setting(conn, "public_download_url", ""); }

void clean_email_sessions(db::Connection& conn) {
  auto removed = mail::cleanup_email_sessions(conn);
  if (!removed) {
    fmt::print(stderr, "E-posta oturumu temizliği atlandı: {}\n", removed.error().message);
  } else if (*removed > 0) {
    fmt::print(stderr, "Müşteri olmayan {} e-posta oturumu temizlendi\n", *removed);
    commands::invalidate_dashboard_cache();
  }
}

}  // namespace

std::string tidy_stored_state(db::DbHandle& db) {
  auto conn = db.lock();
  clean_email_sessions(*conn);
  const bool migrated = tunnel::migrate_tunnel_settings(*conn);
  const records::AppSettings settings = db::load_settings(*conn);
  std::string url = settings.public_download_url;
  if (migrated || tunnel::is_stale_ngrok_url(settings, url)) {
    clear_public_address(*conn);
    fmt::print(stderr, "Otomatik mod: eski ngrok adresi temizlendi — bore tüneli tercih edilecek\n");
    url.clear();
  } else if (tunnel::is_localtunnel_url(url)) {
    clear_public_address(*conn);
    fmt::print(stderr, "Eski localtunnel adresi temizlendi — ngrok/bore ile yenilenecek\n");
    url.clear();
  }
  return url;
}

void startup_maintenance_thread(AppState state, tunnel::AppEvents app,
                                std::shared_ptr<tunnel::TunnelState> tunnel, ServerStart server) {
  const std::string url = tidy_stored_state(*state.db);
  // Without our server no address can prove itself ours: the stored one is kept for later.
  if (!wait_for_download_server(state, server, app)) return;
  if (!url.empty()) {
    (void)tunnel::adopt_stored_public_url(*tunnel, url, state.download_secret, app);
    if (!tunnel::is_bore_relay_url(url) &&
        !spawn_detached(public_url_check_thread, url, state.db, state.download_secret)) {
      fmt::print(stderr, "{}\n", kSpawnFailed);
      return;
    }
  }
  if (!tunnel::spawn_tunnel_supervisor(tunnel, std::move(state), std::move(app)))
    fmt::print(stderr, "{}\n", kSpawnFailed);
}

void public_url_check_thread(std::string address, std::shared_ptr<db::DbHandle> db,
                             std::string secret) {
  if (tunnel::probe_public_link(address, secret)) return;
  auto conn = db->lock();
  // The tunnel may have stored a newer address while the probe ran; that one stays.
  if (db::load_settings(*conn).public_download_url != address) return;
  clear_public_address(*conn);
  fmt::print(stderr, "Çevrimdışı müşteri adresi temizlendi — tünel yeniden kurulacak: {}\n", address);
}

}  // namespace velmora::app
