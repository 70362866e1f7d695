// Pieces of the GTK host that its sources share: running code on the main loop, the
// native dialogs, and the two URI schemes.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "platform/assets.hpp"
#include "platform/dialogs.hpp"
#include "platform/file_access.hpp"

namespace velmora::platform::gtk {

// Runs `task` on the main loop (at once when called on the thread running it); from any
// thread, also before the loop runs (it waits for the loop then).
void on_main(std::function<void()> task);

// GtkFileChooserNative and GtkMessageDialog, modal to `window`. Main thread only.
class GtkDialogs final : public Dialogs {
 public:
  explicit GtkDialogs(GtkWindow* window) : window_(window) {}
  void open(OpenDialogOptions options, DialogAnswer answer) override;
  void save(SaveDialogOptions options, DialogAnswer answer) override;
  void message(MessageDialogOptions options, DialogAnswer answer) override;

 private:
  GtkWindow* window_;
};

inline constexpr const char* kAppScheme = "velmora";
inline constexpr const char* kFileScheme = "velmora-file";
inline constexpr std::string_view kAppOrigin = "velmora://app";

// True for addresses of our own page (velmora://app/...).
[[nodiscard]] bool is_app_uri(std::string_view uri);

// What velmora://app/ serves: the embedded files, the service addresses for index.html,
// and whether index.html opens in the dark theme.
struct AppPage {
  const AssetTable* assets = nullptr;
  ServiceSource service_addresses;
  bool dark = false;
};

// Registers velmora:// (the files of `page`) and velmora-file:// (files inside the scope of
// `file_roots`, GET only) on `context`. Both objects must outlive it.
void register_schemes(WebKitWebContext* context, const AppPage* page, const FolderSource* file_roots);

}  // namespace velmora::platform::gtk
