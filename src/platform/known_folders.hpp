// The user's known folders on Linux: home, the XDG data and config homes, Downloads and
// Documents from the XDG user dirs (user-dirs.dirs, so a Turkish desktop's "İndirilenler"
// is found), the temporary folder, and the path of the running program.
//
// `KnownFolders` is a plain value: production code reads it from the environment once,
// tests build one by hand.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace velmora::platform {

struct KnownFolders {
  std::optional<std::filesystem::path> home;       // $HOME, else the passwd entry
  std::optional<std::filesystem::path> data_home;  // $XDG_DATA_HOME, else home/.local/share
  std::optional<std::filesystem::path> config_home;  // $XDG_CONFIG_HOME, else home/.config
  std::optional<std::filesystem::path> downloads;  // XDG_DOWNLOAD_DIR, else home/Downloads
  std::optional<std::filesystem::path> documents;  // XDG_DOCUMENTS_DIR, else home/Documents
  std::filesystem::path temp;                      // $TMPDIR, else /tmp
};

// Reads one environment variable; nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process's own environment.
[[nodiscard]] std::optional<std::string> system_env(std::string_view name);

// Works the folders out from the environment (and the passwd entry for a missing $HOME).
// Relative XDG paths are ignored, as the XDG base directory rules ask.
[[nodiscard]] KnownFolders read_known_folders(const EnvLookup& env = system_env);

// The value of `key` (for example "XDG_DOWNLOAD_DIR") in the text of a user-dirs.dirs
// file: "$HOME/..." relative to `home`, or an absolute path; nullopt when the key is
// missing or its value is neither.
[[nodiscard]] std::optional<std::filesystem::path> parse_user_dir(
    std::string_view user_dirs_text, std::string_view key, const std::filesystem::path& home);

// The running program's own file (/proc/self/exe).
[[nodiscard]] Result<std::filesystem::path> executable_path();

}  // namespace velmora::platform
