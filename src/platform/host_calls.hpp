// The host's own calls ("host:*" in docs/bridge.md): native dialogs, the opener with its
// allow-lists, the end of an event listener, and the program's end. Both the window and
// the HTTP bridge answer them here.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialogs.hpp"
#include "platform/invoke.hpp"
#include "platform/opener.hpp"

namespace velmora::platform {

// What the page may do through the host's own calls, from the program's configuration
// (config::generated_context()). Nothing is granted by default.
struct HostGrants {
  std::vector<std::string> calls;         // "host:dialog_open", ...; any other call is refused
  std::vector<std::string> url_patterns;  // the links open_url may open (url_allowed())
  std::vector<std::filesystem::path> opener_folders;  // where open_path and reveal_path reach
};

class HostCalls {
 public:
  // `exit` ends the program as closing the window does (the run events, the tunnel program
  // ended); without it "host:exit" is refused.
  HostCalls(std::shared_ptr<Dialogs> dialogs, std::shared_ptr<Opener> opener, HostGrants grants,
            std::function<void()> exit = {});

  // Answers the call `name` ("host:dialog_open", ...) through `reply`, exactly once.
  // Dialogs answer on the thread their implementation chooses; opener calls run on a
  // thread of their own, so the caller's thread (the main loop) never waits for them.
  void handle(std::string_view name, std::string_view args_json, Reply reply) const;

 private:
  std::shared_ptr<Dialogs> dialogs_;
  std::shared_ptr<Opener> opener_;
  HostGrants grants_;
  std::function<void()> exit_;
};

// The rejection texts of refused calls.
inline constexpr std::string_view kUrlRefused =
    "Bu adres açılamaz: yalnızca http, https, mailto ve tel adresleri açılabilir";
inline constexpr std::string_view kPathRefused =
    "Bu konum açılamaz: yalnızca İndirilenler ve Belgeler klasörlerindeki dosyalar açılabilir";

}  // namespace velmora::platform
