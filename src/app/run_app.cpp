#include "app/run_app.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <chrono>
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
#include "app/present_socket.hpp"
#include "app/threads.hpp"
#include "commands/dispatcher.hpp"
#include "core/ids.hpp"
#include "core/running.hpp"
#include "db/database.hpp"
#include "db/db_handle.hpp"
#include "db/paths.hpp"
#include "db/settings.hpp"
#include "delivery/delivery_service.hpp"
#include "delivery/download_server.hpp"
#include "platform/child_record.hpp"
#include "platform/gtk_host.hpp"
#include "platform/headless_host.hpp"
#include "platform/http_bridge.hpp"
#include "platform/known_folders.hpp"
#include "platform/opener.hpp"
#include "reports/report_folder.hpp"
#include "scanner/bulk_scan.hpp"
#include "text/unicode.hpp"
#include "tunnel/launch.hpp"
#include "update/updater.hpp"
#include "verification/guards.hpp"
#include "verification/session_reply.hpp"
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

void AppShell::present() const {
  std::lock_guard lock(registry_->mutex);
  if (registry_->host) registry_->host->present();
}

commands::AppHandle AppShell::handle() const {
  return {.emit = events(), .exit = [registry = registry_](int code) {
            std::lock_guard lock(registry->mutex);
            if (registry->host) registry->host->exit(code);
          }};
}

// ---- Start-up ---------------------------------------------------------------------------

namespace {

// The stored download_secret, or a new UUID v4 stored for the next start. A blank
// stored value counts as missing: an empty signing key would let anyone forge links.
std::string ensure_download_secret(db::Connection& conn) {
  if (auto stored = db::get_setting(conn, "download_secret"); stored && !text::is_blank(*stored))
    return *stored;
  std::string secret = new_uuid_v4();
  (void)db::set_setting(conn, "download_secret", secret);
  return secret;
}

// What the page may show: files of the report folders and, read afresh for every request,
// of the watched roots and the wedding folders; nothing of the data folder (the database,
// the web view's storage) but the profile picture, even when a watched root holds it.
platform::FolderSource file_roots(std::shared_ptr<db::DbHandle> db, std::vector<fs::path> fixed,
                                  fs::path data_dir) {
  return [db = std::move(db), fixed = std::move(fixed), data_dir = std::move(data_dir)] {
    platform::FileScope scope(fixed);
    scope.withheld = {data_dir};
    auto conn = db->lock();
    for (std::string_view sql : {"SELECT path FROM watched_roots", "SELECT path FROM wedding_folders"}) {
      auto paths = conn->query_all(sql, [](const db::Statement& row) { return row.column_text(0); });
      if (paths) scope.folders.insert(scope.folders.end(), paths->begin(), paths->end());
    }
    if (auto picture = db::get_setting(*conn, "profile_image_path");
        picture && !text::is_blank(*picture) && platform::path_inside(fs::path(*picture), data_dir))
      scope.files.emplace_back(*picture);
    return scope;
  };
}

}  // namespace

namespace {

// How long the download server's port is left before it is tried again (tests shorten it
// through VELMORA_DOWNLOAD_RETRY_MS).
std::chrono::milliseconds server_retry_interval() {
  const char* text = std::getenv("VELMORA_DOWNLOAD_RETRY_MS");
  const long value = text ? std::strtol(text, nullptr, 10) : 0;
  return std::chrono::milliseconds(value > 0 ? value : 30000);
}

}  // namespace

int run_app(const AppOptions& options) {
  allow_failure_dialog(!options.headless);
  curl_global_init(CURL_GLOBAL_DEFAULT);

  // The database file's path and its folder (a folder that cannot be made shows as the
  // database's failure below).
  const fs::path db_path = db::database_path();
  const fs::path data_dir = db_path.parent_path();
  (void)db::create_data_dir(data_dir);

  const InstanceLock lock(data_dir);
  if (lock.outcome() == InstanceLock::Outcome::busy) {
    if (ask_to_present(data_dir))
      fmt::print(stderr, "Velmora zaten çalışıyor ({}); açık pencere öne getiriliyor\n", data_dir.string());
    else
      fmt::print(stderr, "Velmora zaten çalışıyor ({}); bu kopya kapanıyor\n", data_dir.string());
    return 0;
  }
  // A tunnel program that a killed run could not take along ends now.
  (void)platform::ChildRecord(data_dir / tunnel::kChildRecordName).end_leftovers();

  // The database, with a write probe: a database that opened read-only is refused here, not
  // at the user's first save.
  auto conn = db::open_database(db_path);
  if (!conn)
    end_startup(fmt::format("Failed to initialize database: {}", conn.error().message),
                describe_database_failure(data_dir, db_path));
  if (auto probe = probe_database_write(*conn); !probe)
    end_startup(fmt::format("Failed to initialize database: {}", probe.error().message),
                describe_database_failure(data_dir, db_path));

  // The key that signs the customers' links.
  std::string secret = ensure_download_secret(*conn);
  // The window opens in the theme the page will choose, without a light flash first.
  const bool dark = db::load_settings(*conn).dark_mode;

  // The download server answers from here on; its state slot is filled once AppState is
  // assembled.
  // Browser tests (--http-bridge) run several programs at once: without --download-port
  // they get a free port, never the customers' 19847. A port another program holds leaves
  // the program running without the server, which is tried again later.
  const ServerStart server_start{.port = options.download_port.value_or(
                                     options.http_bridge_port ? 0 : delivery::kDefaultDownloadPort),
                                 .retry_every = server_retry_interval()};
  DownloadServerRef server_ref = DownloadServerRef::empty_place();
  if (auto server = delivery::spawn_download_server(secret, server_start.port)) {
    server_ref.fill(*server);
    fmt::print(stderr, "İndirme sunucusu dinliyor: port {}\n", (*server)->port());
  } else if (port_taken(server_start.port)) {
    fmt::print(stderr, "{}; {} saniyede bir yeniden denenecek\n", port_taken_message(server_start.port),
               server_start.retry_every.count() / 1000);
  } else {
    end_startup(server.error().message);
  }

  // The tunnel state, the watcher channel, the shared connection and AppState.
  std::shared_ptr<tunnel::TunnelState> tunnel = tunnel::new_tunnel_state();
  watcher::WatchChannel channel = watcher::make_watch_channel();
  auto db = std::make_shared<db::DbHandle>(std::move(*conn));
  const AppState state{.watch_sender = channel.sender,
                       .download_secret = secret,
                       .db = db,
                       .download_server = server_ref,
                       .tunnel = tunnel,
                       .conversations = std::make_shared<verification::ConversationGuards>()};
  // What a crash left mid-build is cleared before a customer's request can start a build,
  // and the answers it left unsent are taken before a message of this run can store one.
  delivery::recover_unfinished_deliveries(state);
  std::vector<verification::PendingReply> unsent = verification::take_unsent_replies(*db);
  if (server_ref) serve_app_state(*server_ref, state);
  tunnel->set_environment(std::make_shared<const tunnel::TunnelEnvironment>(tunnel::default_environment(state)));

  // The mail poller, with the replies a crash left unsent.
  if (!spawn_detached(mail_poller_thread, state, std::move(unsent))) end_startup(kSpawnFailed);

  // The shell's services, the shared state, the command dispatcher, the set-up hook
  // (holding the watcher channel's receiving end until it runs).
  AppShell shell;
  shell.register_state(state);
  const platform::KnownFolders known = platform::read_known_folders();
  const platform::FolderSource roots = file_roots(db, reports::report_folders(known, data_dir), data_dir);
  // The maker's service addresses for the page: the bridge asks at each page load (on its
  // own threads); the window's page is served on the main loop, so it keeps those of the
  // start and never waits there for the database.
  const platform::ServiceSource services = [state] { return update::page_service_addresses(state); };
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
  auto run_event = [shell, receiver, server_start](platform::RunEvent event) {
    if (event != platform::RunEvent::Ready) return on_run_event(shell, event);
    if (*receiver) setup_background_threads(shell, std::move(**receiver), server_start);
    receiver->reset();
  };

  // The window's configuration, built on a thread with an 8 MiB stack.
  auto context = context_creation_thread();
  if (!context) end_startup(context.error().message);

  // The window (or its headless stand-in) and, when asked, the HTTP bridge.
  std::unique_ptr<platform::HttpBridge> bridge;
  if (options.http_bridge_port) {
    auto started = platform::HttpBridge::start({.port = *options.http_bridge_port,
                                                .invoke = invoke,
                                                .file_roots = roots,
                                                .grants = context->grants,
                                                .assets = context->assets,
                                                .service_addresses = services,
                                                .opener = recorded,
                                                .exit = [shell] { shell.handle().exit(0); }});
    if (!started) end_startup(fmt::format("HTTP köprüsü başlatılamadı: {}", started.error().message));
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
                                             .dark = dark,
                                             .file_roots = roots,
                                             .grants = context->grants,
                                             .assets = context->assets,
                                             .service_addresses = window_services});
    if (!window) end_startup(fmt::format("Velmora çalıştırılamadı: {}", window.error().message));
    host = std::move(*window);
  }
  shell.attach_host(host.get());
  (void)listen_for_present_requests(data_dir, [shell] { shell.present(); });

  // The event loop. Threads still running are not waited for; the caller ends the process.
  const int status = host->run();
  shell.attach_host(nullptr);
  shell.attach_bridge(nullptr);
  if (bridge) bridge->stop();
  return status;
}

// ---- The set-up hook and the run events ---------------------------------------------------

void setup_background_threads(const AppShell& shell, watcher::WatchReceiver receiver,
                              ServerStart server) {
  const std::optional<AppState> state = shell.state();
  if (!state) return;
  try {
    watcher::spawn_folder_watcher(*state, std::move(receiver));
  } catch (const std::exception&) {
    end_startup(kSpawnFailed);
  }
  if (!spawn_detached(scanner::startup_import_thread, *state) ||
      !spawn_detached(startup_maintenance_thread, *state, shell.events(), state->tunnel, server))
    end_startup(kSpawnFailed);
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
  if (state->download_server) delivery::stop_download_server(*state->download_server);
}

}  // namespace velmora::app
