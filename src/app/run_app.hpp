// The spine of the process: run_app starts the program in its fixed order (database,
// link-signing secret, download server, shared state, mail poller, window shell), runs the
// window's loop on the main thread, and on_run_event stops every long-lived activity when
// the loop is told to end.
#pragma once

#include <memory>
#include <optional>

#include "app/options.hpp"
#include "app/server_retry.hpp"
#include "app/startup_failure.hpp"
#include "commands/command_request.hpp"
#include "core/app_state.hpp"
#include "platform/host.hpp"
#include "tunnel/tunnel_state.hpp"

namespace velmora::platform { class HttpBridge; }
namespace velmora::watcher { class WatchReceiver; }

namespace velmora::app {

// What start-up registers with the window shell: the shared state, and the window and the
// HTTP bridge that events go to. Copies share one registry.
class AppShell {
 public:
  AppShell();

  // The registered shared state (none before registration).
  void register_state(AppState state);
  [[nodiscard]] std::optional<AppState> state() const;

  // The host and the bridge, attached before the loop runs; events sent earlier are dropped.
  void attach_host(platform::Host* host);
  void attach_bridge(platform::HttpBridge* bridge);

  // The application handle: events to the page (window and bridge), exit through the host.
  [[nodiscard]] commands::AppHandle handle() const;
  // Brings the window to the front (nothing without a window).
  void present() const;
  [[nodiscard]] tunnel::AppEvents events() const;

 private:
  struct Registry;
  std::shared_ptr<Registry> registry_;
};

// Starts the program and runs it until it is told to end; answers the exit status. A
// failure on the way writes its line to stderr and answers kStartupFailure.
[[nodiscard]] int run_app(const AppOptions& options);

// The set-up hook, once the loop runs: the folder watcher (with the receiving end of the
// watcher channel), the start-up import and the start-up maintenance thread (which waits
// for the download server first when its port was taken).
void setup_background_threads(const AppShell& shell, watcher::WatchReceiver receiver,
                              ServerStart server);

// Exit-requested and exit: APP_RUNNING cleared, the tunnel told to stop and its program
// ended, the download server stopped. Any other event is left alone; a second run finds
// everything already stopped.
void on_run_event(const AppShell& shell, platform::RunEvent event);

}  // namespace velmora::app
