#include "app/run_app.hpp"

#include <curl/curl.h>
#include <signal.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/context.hpp"
#include "app/instance_lock.hpp"
#include "app/mail_poller.hpp"
#include "app/maintenance.hpp"
#include "app/threads.hpp"
#include "commands/dispatcher.hpp"
#include "commands/updater.hpp"
#include "core/ids.hpp"
#include "core/running.hpp"
#include "db/database.hpp"
#include "db/db_handle.hpp"
#include "db/paths.hpp"
#include "db/settings.hpp"
#include "delivery/download_server.hpp"
#include "platform/gtk_host.hpp"
#include "platform/headless_host.hpp"
#include "platform/http_bridge.hpp"
#include "platform/known_folders.hpp"
#include "platform/opener.hpp"
#include "scanner/bulk_scan.hpp"
#include "text/unicode.hpp"
#include "tunnel/launch.hpp"
#include "watcher/channel.hpp"
#include "watcher/folder_watcher.hpp"

namespace velmora::app {

namespace fs = std::filesystem;

// ---- AppShell ---------------------------------------------------------------------------

struct AppShell::Registry {
  mutable std::mutex mutex;
  std::optional<AppState> state;
  platform::Host* host = nullptr;
  platform::HttpBridge* bridge = nullptr;
};

AppShell::AppShell() : registry_(std::make_shared<Registry>()) {}

void AppShell::register_state(AppState state) {
  std::lock_guard lock(registry_->mutex);
  registry_->state = std::move(state);
}

std::optional<AppState> AppShell::state() const {
  std::lock_guard lock(registry_->mutex);
  return registry_->state;
}

void AppShell::attach_host(platform::Host* host) {
  std::lock_guard lock(registry_->mutex);
  registry_->host = host;
}

void AppShell::attach_bridge(platform::HttpBridge* bridge) {
  std::lock_guard lock(registry_->mutex);
  registry_->bridge = bridge;
}

tunnel::AppEvents AppShell::events() const {
  return [registry = registry_](std::string_view event, std::string payload) {
    std::lock_guard lock(registry->mutex);
    if (registry->bridge) registry->bridge->emit(event, payload);
    if (registry->host) registry->host->emit(event, std::move(payload));
  };
}

commands::AppHandle AppShell::handle() const {
  return {.emit = events(), .exit = [registry = registry_](int code) {
            std::lock_guard lock(registry->mutex);
            if (registry->host) registry->host->exit(code);
          }};
}

// ---- Start-up ---------------------------------------------------------------------------

namespace {

void exit_at_once(int) { std::_Exit(0); }

[[noreturn]] void end_process(std::string_view line) {
  fmt::print(stderr, "{}\n", line);
  std::fflush(nullptr);
  std::_Exit(kStartupFailure);
}

// Step 4: the stored download_secret, or a new UUID v4 stored for the next start. A blank
// stored value counts as missing: an empty signing key would let anyone forge links.
std::string ensure_download_secret(db::Connection& conn) {
  if (auto stored = db::get_setting(conn, "download_secret"); stored && !text::is_blank(*stored))
    return *stored;
  std::string secret = new_uuid_v4();
  (void)db::set_setting(conn, "download_secret", secret);
  return secret;
}

// The report folders in Downloads (the current name and the two of earlier versions).
std::vector<fs::path> report_folders(const platform::KnownFolders& known) {
  std::vector<fs::path> bases;
  if (known.downloads) bases.push_back(*known.downloads);
  if (known.home) bases.push_back(*known.home / "Downloads");
  std::vector<fs::path> folders;
  for (const fs::path& base : bases)
    for (const char* name : {"Velmora Raporlar", "Brisovandel Raporlar", "Brisovandel-Raporlar"})
      folders.push_back(base / name);
  return folders;
}

// The folders whose files the page may show: the data folder, the report folders, and,
// read afresh for every request, the watched roots and the wedding folders.
platform::FolderSource file_roots(std::shared_ptr<db::DbHandle> db, std::vector<fs::path> fixed) {
  return [db = std::move(db), fixed = std::move(fixed)] {
    std::vector<fs::path> roots = fixed;
    auto conn = db->lock();
    for (std::string_view sql : {"SELECT path FROM watched_roots", "SELECT path FROM wedding_folders"}) {
      auto paths = conn->query_all(sql, [](const db::Statement& row) { return row.column_text(0); });
      if (paths) roots.insert(roots.end(), paths->begin(), paths->end());
    }
    return roots;
  };
}

}  // namespace

void end_on_early_exit_signals() {
  struct sigaction action {};
  action.sa_handler = exit_at_once;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int run_app(const AppOptions& options) {
  curl_global_init(CURL_GLOBAL_DEFAULT);

  // Steps 1 and 2: the database file's path and its folder (a failure shows at step 3).
  const fs::path db_path = db::database_path();
  const fs::path data_dir = db_path.parent_path();
  (void)db::create_data_dir(data_dir);

  const InstanceLock lock(data_dir);
  if (lock.outcome() == InstanceLock::Outcome::busy) {
    fmt::print(stderr, "Velmora zaten çalışıyor ({}); bu kopya kapanıyor\n", data_dir.string());
    return 0;
  }

  // Step 3.
  auto conn = db::open_database(db_path);
  if (!conn) end_process(fmt::format("Failed to initialize database: {}", conn.error().message));

  // Step 4.
  std::string secret = ensure_download_secret(*conn);

  // Steps 5 and 6: the server answers from here on; its state slot is filled at step 11.
  // Browser tests (--http-bridge) run several programs at once: without --download-port
  // they get a free port, never the customers' 19847.
  const std::uint16_t port = options.download_port.value_or(
      options.http_bridge_port ? 0 : delivery::kDefaultDownloadPort);
  auto server = delivery::spawn_download_server(secret, port);
  if (!server) end_process(fmt::format("İndirme sunucusu başlatılamadı: {}", server.error().message));
  fmt::print(stderr, "İndirme sunucusu dinliyor: port {}\n", (*server)->port());

  // Steps 7 to 11.
  std::shared_ptr<tunnel::TunnelState> tunnel = tunnel::new_tunnel_state();
  watcher::WatchChannel channel = watcher::make_watch_channel();
  auto db = std::make_shared<db::DbHandle>(std::move(*conn));
  const AppState state{.watch_sender = channel.sender,
                       .download_secret = secret,
                       .db = db,
                       .download_server = *server,
                       .tunnel = tunnel};
  delivery::install_download_server_state(**server, state);
  tunnel->set_environment(std::make_shared<const tunnel::TunnelEnvironment>(tunnel::default_environment(state)));

  // Step 12.
  if (!spawn_detached(mail_poller_thread, state)) end_process(kSpawnFailed);

  // Step 13: the shell's services, the shared state, the command dispatcher, the set-up
  // hook (holding the watcher channel's receiving end until it runs).
  AppShell shell;
  shell.register_state(state);
  const platform::KnownFolders known = platform::read_known_folders();
  std::vector<fs::path> served = report_folders(known);
  served.push_back(data_dir);
  const platform::FolderSource roots = file_roots(db, std::move(served));
  // The maker's service addresses for the page: the bridge asks at each page load (on its
  // own threads); the window's page is served on the main loop, so it keeps those of the
  // start and never waits there for the database.
  const platform::ServiceSource services = [state] { return commands::page_service_addresses(state); };
  const platform::ServiceSource window_services = [start = services()] { return start; };
  // Browser test runs open nothing: what the commands open is listed by the bridge.
  std::shared_ptr<platform::RecordingOpener> recorded;
  std::shared_ptr<platform::Opener> opener;
  if (options.http_bridge_port) opener = recorded = std::make_shared<platform::RecordingOpener>();
  else opener = std::make_shared<platform::SystemOpener>();
  commands::CommandDispatcher dispatcher({.runtime = std::make_shared<commands::Runtime>(),
                                          .state = shell.state(),
                                          .app = shell.handle(),
                                          .data_dir = data_dir,
                                          .opener = opener,
                                          .known_folders = known});
  const platform::Invoke invoke = commands::command_dispatcher(std::move(dispatcher));
  auto receiver = std::make_shared<std::optional<watcher::WatchReceiver>>(std::move(channel.receiver));
  auto run_event = [shell, receiver](platform::RunEvent event) {
    if (event != platform::RunEvent::Ready) return on_run_event(shell, event);
    if (*receiver) setup_background_threads(shell, std::move(**receiver));
    receiver->reset();
  };

  // Step 14.
  auto context = context_creation_thread();
  if (!context) end_process(context.error().message);

  // Step 15: the window (or its headless stand-in) and, when asked, the HTTP bridge.
  std::unique_ptr<platform::HttpBridge> bridge;
  if (options.http_bridge_port) {
    auto started = platform::HttpBridge::start({.port = *options.http_bridge_port,
                                                .invoke = invoke,
                                                .file_roots = roots,
                                                .grants = context->grants,
                                                .assets = context->assets,
                                                .service_addresses = services,
                                                .opener = recorded});
    if (!started) end_process(fmt::format("HTTP köprüsü başlatılamadı: {}", started.error().message));
    bridge = std::move(*started);
    shell.attach_bridge(bridge.get());
    fmt::print("{}\n", bridge->url());
    std::fflush(stdout);
  }
  std::unique_ptr<platform::Host> host;
  if (options.headless) {
    host = std::make_unique<platform::HeadlessHost>(run_event);
  } else {
    auto window = platform::GtkHost::create({.invoke = invoke,
                                             .on_run_event = run_event,
                                             .window = context->window,
                                             .data_dir = data_dir,
                                             .file_roots = roots,
                                             .grants = context->grants,
                                             .assets = context->assets,
                                             .service_addresses = window_services});
    if (!window) end_process(fmt::format("Velmora çalıştırılamadı: {}", window.error().message));
    host = std::move(*window);
  }
  shell.attach_host(host.get());

  // Step 16. Threads still running are not waited for; the caller ends the process.
  const int status = host->run();
  shell.attach_host(nullptr);
  shell.attach_bridge(nullptr);
  if (bridge) bridge->stop();
  return status;
}

// ---- The set-up hook and the run events ---------------------------------------------------

void setup_background_threads(const AppShell& shell, watcher::WatchReceiver receiver) {
  const std::optional<AppState> state = shell.state();
  if (!state) return;
  try {
    watcher::spawn_folder_watcher(*state, std::move(receiver));
  } catch (const std::exception&) {
    end_process(kSpawnFailed);
  }
  if (!spawn_detached(scanner::startup_import_thread, *state) ||
      !spawn_detached(startup_maintenance_thread, *state, shell.events(), state->tunnel))
    end_process(kSpawnFailed);
}

void on_run_event(const AppShell& shell, platform::RunEvent event) {
  if (event != platform::RunEvent::ExitRequested && event != platform::RunEvent::Exit) return;
  APP_RUNNING.store(false);
  const std::optional<AppState> state = shell.state();
  if (!state) return;
  tunnel::TunnelState& tunnel = *state->tunnel;
  tunnel.keep_running.store(false);
  tunnel.switch_provider.store(true);
  tunnel.ready.store(false);
  tunnel::stop_tunnel_process(tunnel);
  delivery::stop_download_server(*state->download_server);
}

}  // namespace velmora::app
