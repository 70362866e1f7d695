// The host's own calls ("host:*" in docs/bridge.md): native dialogs, the opener with its
// allow-lists, and the end of an event listener. Both the window and the HTTP bridge
// answer them here.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialogs.hpp"
#include "platform/invoke.hpp"
#include "platform/opener.hpp"

namespace velmora::platform {

class HostCalls {
 public:
  // `opener_folders`: where open_path and reveal_path may reach (opener_folders()).
  HostCalls(std::shared_ptr<Dialogs> dialogs, std::shared_ptr<Opener> opener,
            std::vector<std::filesystem::path> opener_folders);

  // Answers the call `name` ("host:dialog_open", ...) through `reply`, exactly once.
  // Dialogs answer on the thread their implementation chooses; opener calls run on a
  // thread of their own, so the caller's thread (the main loop) never waits for them.
  void handle(std::string_view name, std::string_view args_json, Reply reply) const;

 private:
  std::shared_ptr<Dialogs> dialogs_;
  std::shared_ptr<Opener> opener_;
  std::vector<std::filesystem::path> opener_folders_;
};

// The rejection texts of refused calls.
inline constexpr std::string_view kUrlRefused =
    "Bu adres açılamaz: yalnızca http, https, mailto ve tel adresleri açılabilir";
inline constexpr std::string_view kPathRefused =
    "Bu konum açılamaz: yalnızca İndirilenler ve Belgeler klasörlerindeki dosyalar açılabilir";

}  // namespace velmora::platform
