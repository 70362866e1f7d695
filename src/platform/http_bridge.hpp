// The HTTP transport of docs/bridge.md for browser tests (`--http-bridge=127.0.0.1:PORT`):
// the embedded page, `POST /ipc/<name>`, the event stream, local files, and the test
// routes that answer dialogs from a queue and list what the opener was asked to open.
//
// It listens on 127.0.0.1 only; every request must carry the per-run token (header,
// query parameter or the cookie set with the page) and name the bridge's own address in
// its Host header; no CORS headers are ever sent.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "platform/assets.hpp"
#include "platform/dialogs.hpp"
#include "platform/file_access.hpp"
#include "platform/host_calls.hpp"
#include "platform/invoke.hpp"
#include "platform/opener.hpp"

namespace velmora::platform {

struct HttpBridgeOptions {
  int port = 0;  // 0: a free port chosen by the system
  Invoke invoke;
  FolderSource file_roots;  // called for each /file request, from several threads at a time
  HostGrants grants;  // the host calls, links and folders the page may use
  const AssetTable* assets = nullptr;  // default: the embedded front end
  ServiceSource service_addresses;  // the maker's service, reachable by the page
  // What the page and the commands asked to open (listed at /test/opened); default: its own.
  std::shared_ptr<RecordingOpener> opener;
  std::function<void()> exit;  // "host:exit": the program's clean end; refused without it
};

class HttpBridge {
 public:
  [[nodiscard]] static Result<std::unique_ptr<HttpBridge>> start(HttpBridgeOptions options);
  ~HttpBridge();  // stops
  HttpBridge(const HttpBridge&) = delete;
  HttpBridge& operator=(const HttpBridge&) = delete;

  [[nodiscard]] int port() const;
  [[nodiscard]] const std::string& token() const;
  // The page's address with the token: http://127.0.0.1:PORT/?token=TOKEN
  [[nodiscard]] std::string url() const;
  // The line `velmora --http-bridge` prints on stdout (docs/bridge.md):
  // "velmora http-bridge http://127.0.0.1:PORT/?token=TOKEN"
  [[nodiscard]] std::string announcement() const { return "velmora http-bridge " + url(); }

  // Sends an event to every open event stream; from any thread.
  void emit(std::string_view event, std::string payload_json);
  // Ends the event streams and the server; calls still waiting for the core get 503.
  void stop();

  [[nodiscard]] QueuedDialogs& dialogs();
  [[nodiscard]] RecordingOpener& opener();

 private:
  struct Impl;
  explicit HttpBridge(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The port of a `--http-bridge` value, which must be "127.0.0.1:PORT".
[[nodiscard]] Result<int> parse_bridge_address(std::string_view value);

}  // namespace velmora::platform
