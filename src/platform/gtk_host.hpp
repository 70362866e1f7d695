// The real window: GTK 3 with one WebKitGTK 4.1 view showing the embedded front end from
// velmora://app/, the page's calls through the reply-capable script message handler
// "velmora", events through evaluate_javascript, native dialogs, the desktop opener, and
// the local-file scheme velmora-file://localhost/<path> for pictures.
//
// Only our own page in the main frame is answered; every navigation away from
// velmora://app/ is refused, and http(s), mailto and tel links go to the opener instead.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/host.hpp"

namespace velmora::platform {

// The notice shown when the page has been given up.
inline constexpr std::string_view kPageGaveUpText = "Sayfa yanıt vermiyor. Velmora'yı yeniden başlatın.";

class GtkHost final : public Host {
 public:
  // Opens the display; fails when there is none. Call it on the thread that will call
  // run() (the program's main thread).
  [[nodiscard]] static Result<std::unique_ptr<GtkHost>> create(HostOptions options);
  ~GtkHost() override;
  GtkHost(const GtkHost&) = delete;
  GtkHost& operator=(const GtkHost&) = delete;

  // Shows the window, loads the page and runs the GTK main loop until the window is
  // closed, SIGINT, SIGTERM or SIGHUP comes, or exit() is called. Answers
  // kRestartRequested when the user asked for a new start from the page's notice.
  int run() override;
  void exit(int code) override;
  void emit(std::string_view event, std::string payload_json) override;
  void present() override;

  struct Impl;

 private:
  explicit GtkHost(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace velmora::platform
