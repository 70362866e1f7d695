// Call: what a command body receives: its name, the shared state and the application
// handle (for the rows that take them), its decoded parameters by key, the runtime and
// the data folder.
// Every body has one of two signatures: a synchronous body answers the result's compact
// JSON text or a failure text; an asynchronous body does the short work before the
// hand-off and answers the job for the blocking pool (or a failure, answered unprefixed).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/command_request.hpp"
#include "commands/params.hpp"
#include "commands/runtime.hpp"
#include "core/app_state.hpp"
#include "core/clock.hpp"
#include "core/result.hpp"
#include "ai/client.hpp"
#include "db/db_handle.hpp"
#include "platform/known_folders.hpp"
#include "platform/opener.hpp"

namespace velmora::commands {

class DashboardCache;

// What the dispatcher was set up with, the same for every command.
struct CommandEnv {
  std::shared_ptr<Runtime> runtime;
  std::optional<AppState> state;             // the registered shared state
  AppHandle app;                             // the calling window
  std::filesystem::path data_dir;            // the data folder (profile picture, deliveries)
  const Clock* clock = &system_clock();      // "now" and the local zone
  DashboardCache* dashboard_cache = nullptr;  // none: the process-wide cache
  std::shared_ptr<platform::Opener> opener;   // none: the desktop's (report files)
  std::optional<platform::KnownFolders> known_folders;  // none: read from the environment
  ai::AiClientOptions ai_client;             // where the assistant's requests go (tests)
};

class Call {
 public:
  Call(std::string_view name, const CommandEnv& env,
       std::vector<std::pair<std::string_view, ArgValue>> args)
      : name_(name), env_(env), args_(std::move(args)) {}

  [[nodiscard]] std::string_view name() const { return name_; }
  // Only for rows that take the shared state (the frame checked it is registered).
  [[nodiscard]] const AppState& state() const { return *env_.state; }
  [[nodiscard]] const AppHandle& app() const { return env_.app; }
  [[nodiscard]] Runtime& runtime() const { return *env_.runtime; }
  [[nodiscard]] const std::filesystem::path& data_dir() const { return env_.data_dir; }
  [[nodiscard]] const Clock& clock() const { return *env_.clock; }
  [[nodiscard]] DashboardCache& dashboard_cache() const;
  [[nodiscard]] platform::Opener& opener() const;
  [[nodiscard]] platform::KnownFolders known_folders() const;
  [[nodiscard]] const ai::AiClientOptions& ai_client() const { return env_.ai_client; }
  // Waits for the database connection and holds it until the guard goes.
  [[nodiscard]] db::DbHandle::Guard lock_db() const;

  [[nodiscard]] const std::string& text(std::string_view key) const {
    return get<std::string>(key);
  }
  [[nodiscard]] const std::optional<std::string>& optional_text(std::string_view key) const {
    return get<std::optional<std::string>>(key);
  }
  [[nodiscard]] const std::optional<std::vector<std::string>>& optional_text_list(
      std::string_view key) const {
    return get<std::optional<std::vector<std::string>>>(key);
  }
  [[nodiscard]] std::optional<std::int64_t> optional_integer(std::string_view key) const {
    return get<std::optional<std::int64_t>>(key);
  }
  template <class Record>
  [[nodiscard]] const Record& record(std::string_view key) const {
    return get<Record>(key);
  }

 private:
  template <class T>
  const T& get(std::string_view key) const {
    for (const auto& [k, v] : args_)
      if (k == key) return std::get<T>(v);
    throw std::logic_error("command body read a key its row does not declare");
  }

  std::string_view name_;
  const CommandEnv& env_;
  std::vector<std::pair<std::string_view, ArgValue>> args_;
};

// The job of an asynchronous command and what follows its success before the answer.
struct HandOff {
  Job job;
  std::function<void()> after_success;  // e.g. the exit thread of an update install
};

using SyncBody = Result<std::string> (*)(const Call&);
using AsyncBody = Result<HandOff> (*)(const Call&);

}  // namespace velmora::commands
