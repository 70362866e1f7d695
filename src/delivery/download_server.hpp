// The download server: the embedded HTTP server that customers reach through the public
// tunnel. It is started once by run_app with its own copy of download_secret, before the
// shared state exists; the state arrives later through install_download_server_state,
// and until then every request that needs it answers the not-ready page. "/health"
// needs nothing and answers from the first moment.
//
//   auto server = spawn_download_server(secret);          // all interfaces, port 19847
//   ...assemble AppState with server...
//   install_download_server_state(**server, state);
//   ...
//   stop_download_server(**server);                       // returns at once
//
// Connections are carried by the HTTP engine's few epoll threads (http_engine): an idle
// or slow one costs memory, not a thread; request heads are bounded in size and time.
// Stopping closes the listening socket and every connection at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/app_state.hpp"
#include "core/result.hpp"
#include "delivery/pages.hpp"

namespace velmora::delivery {

inline constexpr std::uint16_t kDefaultDownloadPort = 19847;

class ServerContext;
class PackageBuilds;

// The verification form's work (the messaging's complete_web_verification): given the
// shared state, the session id from the link's token, the code and the phone, either a
// message to show above the form again or the download page of the verified customer.
// Called without the database lock.
using WebVerificationOutcome = std::variant<std::string, VerifiedDownload>;
using WebVerification = std::function<WebVerificationOutcome(
    const AppState& state, std::string_view session_id, std::string_view code,
    const std::optional<std::string>& phone)>;

class DownloadServerHandle {
 public:
  explicit DownloadServerHandle(std::shared_ptr<ServerContext> context);
  ~DownloadServerHandle();
  DownloadServerHandle(const DownloadServerHandle&) = delete;
  DownloadServerHandle& operator=(const DownloadServerHandle&) = delete;

  // The port the server listens on (the kernel's choice when 0 was asked for).
  [[nodiscard]] std::uint16_t port() const;
  // The server's own copy of download_secret.
  [[nodiscard]] const std::string& secret() const;
  // A copy of the shared state, once installed.
  [[nodiscard]] std::optional<AppState> state() const;
  // The background builds of large packages.
  [[nodiscard]] std::shared_ptr<PackageBuilds> builds() const;
  // Wires the POST of "/dogrula"; until then it answers the not-ready sentence.
  void set_web_verification(WebVerification handler);

 private:
  friend void install_download_server_state(DownloadServerHandle&, AppState);
  friend void stop_download_server(DownloadServerHandle&);
  std::shared_ptr<ServerContext> context_;
};

// Binds `bind_address`:`port` and starts the listening thread. Tests pass 127.0.0.1 and
// port 0. Fails with a Turkish text when the port cannot be bound or the thread cannot
// be started.
[[nodiscard]] Result<std::shared_ptr<DownloadServerHandle>> spawn_download_server(
    std::string secret, std::uint16_t port = kDefaultDownloadPort,
    std::string bind_address = "0.0.0.0");

// Puts a copy of the shared state into the server's slot (replacing what it held).
void install_download_server_state(DownloadServerHandle& server, AppState state);

// Closes the listening socket and every connection; waits only for handlers already
// running (a request is never waited for).
void stop_download_server(DownloadServerHandle& server);

}  // namespace velmora::delivery
