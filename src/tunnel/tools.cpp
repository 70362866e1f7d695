#include "tunnel/tools.hpp"

#include <unistd.h>

#include <cstdlib>
#include <future>
#include <string>
#include <system_error>

#include "platform/process.hpp"

namespace velmora::tunnel {

namespace fs = std::filesystem;

bool is_executable_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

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

bool answers_version(const fs::path& path, std::string_view name, std::chrono::milliseconds timeout) {
  const std::vector<std::string> args = name == "ngrok" ? std::vector<std::string>{"version"}
                                                        : std::vector<std::string>{"--version"};
  auto process = platform::Process::start({path.string(), args});
  if (!process) return false;
  // The output is read away and dropped, so that the program never blocks on its pipes.
  platform::LineReader out(process->take_stdout(), {});
  platform::LineReader err(process->take_stderr(), {});
  const auto code = process->wait_for(timeout);
  if (!code) (void)process->stop(std::chrono::milliseconds(100));
  return code == 0;
}

records::TunnelTools get_tunnel_tools(const fs::path& data_dir) {
  const auto works = [&](std::string_view name, std::optional<fs::path> folder) {
    return std::async(std::launch::async, [name, folder = std::move(folder)] {
      auto path = find_tunnel_program(name, folder);
      return path && answers_version(*path, name);
    });
  };
  auto cloudflared = works("cloudflared", std::nullopt);
  auto ngrok = works("ngrok", std::nullopt);
  auto bore = works("bore", data_dir);
  return {.cloudflared_installed = cloudflared.get(), .ngrok_installed = ngrok.get(),
          .bore_installed = bore.get()};
}

}  // namespace velmora::tunnel
