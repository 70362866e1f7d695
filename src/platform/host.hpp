// The window shell the core runs in: `GtkHost` (the real window) and `HeadlessHost` (no
// window, for `--headless` and tests). A host runs the main loop on the thread that calls
// run(), hands the page's calls to `Invoke`, delivers the core's events to the page, and
// tells the core about the start and the end of the loop through run events.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets.hpp"
#include "platform/dialogs.hpp"
#include "platform/file_access.hpp"
#include "platform/host_calls.hpp"
#include "platform/invoke.hpp"
#include "platform/opener.hpp"

namespace velmora::platform {

enum class RunEvent {
  Ready,          // the loop runs (the window is shown): the set-up hook's moment
  ExitRequested,  // the window was closed, a signal came, or exit() was called
  Exit,           // the loop has ended; run() returns next
};

// What run() answers when the program is to start anew (the window's page was given up and
// the user asked for a restart).
inline constexpr int kRestartRequested = -1;

class Host {
 public:
  virtual ~Host() = default;
  // Runs the main loop until the program is to end; returns the exit code.
  virtual int run() = 0;
  // Asks the loop to end with `code`; from any thread.
  virtual void exit(int code) = 0;
  // Sends an event with its JSON payload to the page; from any thread. Dropped while no
  // page is loaded.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // Brings the window to the front (a second start asked for it); from any thread. A host
  // without a window does nothing.
  virtual void present() {}
};

// The window, as the program's configuration describes it (config::generated_context()).
struct WindowConfig {
  std::string label;           // the window's role
  std::string title;
  std::string application_id;  // the X class and the Wayland app id
  std::string page;            // the embedded page it shows: "index.html"
  int width = 0;               // inner size at start; the system places the window
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  unsigned background_rgb = 0;  // opaque; shown until the page paints
  std::string icon;             // the embedded picture whose path holds this name
  int icon_size = 0;            // its width and height in the window's icon
};

// The dark theme's background (the page's --color-background under html.dark).
inline constexpr unsigned kDarkBackgroundRgb = 0x2a3346;

struct HostOptions {
  Invoke invoke;
  std::function<void(RunEvent)> on_run_event;
  WindowConfig window;
  // The program's data folder; the web view keeps its storage (the page's local storage
  // above all) in "webview" inside it. Empty: nothing is kept after the window closes.
  std::filesystem::path data_dir;
  // The studio's dark_mode setting, read before the page loads.
  bool dark = false;
  // Folders whose files the local-file scheme serves; called for each request, off the
  // main loop and from several threads at a time.
  FolderSource file_roots;
  // The host calls, links and folders the page may use.
  HostGrants grants;
  // Defaults: the desktop's opener and the embedded front end.
  std::shared_ptr<Opener> opener;
  const AssetTable* assets = nullptr;
  // The maker's service addresses the page may reach (feedback), in order; asked each
  // time the page loads, off the main loop. None: the page reaches no service.
  ServiceSource service_addresses;
};

}  // namespace velmora::platform
