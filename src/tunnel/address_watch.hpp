// What a running tunnel program's output has told: the public address it announced and
// its last line (for the message when it ends). Its two output readers write here; the
// supervisor reads. Secrets the program knows are blanked out of every line kept.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::tunnel {

struct AddressWatch {
  explicit AddressWatch(std::vector<std::string> secrets = {}) : secrets(std::move(secrets)) {}

  // Keeps the line (secrets blanked) and, when the first address is still to come, `found`.
  void take_line(std::string line, std::optional<std::string> found) {
    for (const std::string& secret : secrets) {
      if (secret.empty()) continue;
      for (std::size_t at; (at = line.find(secret)) != std::string::npos;) line.replace(at, secret.size(), "***");
    }
    std::lock_guard lock(mutex);
    last_line = std::move(line);
    if (found && !address) address = std::move(found);
  }

  void offer_address(std::string found) {
    std::lock_guard lock(mutex);
    if (!address) address = std::move(found);
  }

  [[nodiscard]] std::optional<std::string> announced() const {
    std::lock_guard lock(mutex);
    return address;
  }

  [[nodiscard]] std::string last() const {
    std::lock_guard lock(mutex);
    return last_line;
  }

  const std::vector<std::string> secrets;
  mutable std::mutex mutex;
  std::optional<std::string> address;
  std::string last_line;
};

}  // namespace velmora::tunnel
