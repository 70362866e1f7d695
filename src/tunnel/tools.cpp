#include "tunnel/tools.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/process.hpp"

namespace velmora::tunnel {

namespace fs = std::filesystem;

namespace {

bool is_executable_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::vector<fs::path> fixed_program_folders(std::string_view name) {
  std::vector<fs::path> folders = {"/usr/local/bin", "/usr/bin", "/snap/bin",
                                   fs::path("/opt") / std::string(name)};
  if (const char* home = std::getenv("HOME"); home && *home == '/') {
    folders.push_back(fs::path(home) / ".local" / "bin");
    folders.push_back(fs::path(home) / "bin");
  }
  return folders;
}

std::optional<fs::path> find_tunnel_program(std::string_view name,
                                            const std::optional<fs::path>& data_dir) {
  if (auto on_path = platform::find_in_path(name)) return on_path;
  std::vector<fs::path> folders = fixed_program_folders(name);
  if (data_dir) folders.push_back(*data_dir);
  for (const fs::path& folder : folders) {
    fs::path candidate = folder / std::string(name);
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace velmora::tunnel
