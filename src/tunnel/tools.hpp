// Finding the tunnel programs. Nothing is ever downloaded: a program counts only when it
// is installed, on the PATH or in one of the fixed install folders (bore also as "bore" in
// the data folder, where a user may put the release binary).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "records/command_results.hpp"

namespace velmora::tunnel {

// A regular file that this user may run.
[[nodiscard]] bool is_executable_file(const std::filesystem::path& path);

// The fixed install folders, after the PATH: /usr/local/bin, /usr/bin, /snap/bin,
// /opt/<name>, and ~/.local/bin and ~/bin of the user.
[[nodiscard]] std::vector<std::filesystem::path> fixed_program_folders(std::string_view name);

// The first executable file named `name` on the PATH, in the fixed folders, and (when
// `data_dir` is given) in the data folder.
[[nodiscard]] std::optional<std::filesystem::path> find_tunnel_program(
    std::string_view name, const std::optional<std::filesystem::path>& data_dir = std::nullopt);

// True when the program at `path` answers its version query ("--version"; ngrok
// "version") with status 0 within `timeout`.
[[nodiscard]] bool answers_version(const std::filesystem::path& path, std::string_view name,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Whether cloudflared, ngrok and bore (also in the data folder) are found and answer their
// version query; the three are asked at once.
[[nodiscard]] records::TunnelTools get_tunnel_tools(const std::filesystem::path& data_dir);

}  // namespace velmora::tunnel
