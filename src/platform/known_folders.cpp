#include "platform/known_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include <fmt/format.h>

namespace velmora::platform {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_env(const EnvLookup& env, std::string_view name) {
  auto value = env(name);
  if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
  return fs::path(*value);
}

std::optional<fs::path> passwd_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] != '/')
    return std::nullopt;
  return fs::path(found->pw_dir);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value between the double quotes of a user-dirs.dirs line, with the shell's
// backslash escapes undone. nullopt for anything that is not one quoted word.
std::optional<std::string> unquote(std::string_view value) {
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
    value.remove_suffix(1);
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
  value = value.substr(1, value.size() - 2);
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      out += value[++i];
    } else if (value[i] == '"') {
      return std::nullopt;
    } else {
      out += value[i];
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> system_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

std::optional<fs::path> parse_user_dir(std::string_view text, std::string_view key,
                                       const fs::path& home) {
  std::optional<fs::path> result;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    if (!line.starts_with(key) || line.substr(key.size()).find('=') != 0) continue;
    auto value = unquote(line.substr(key.size() + 1));
    if (!value) continue;
    // The later of two lines wins, as it would when the shell sources the file.
    if (*value == "$HOME" || value->starts_with("$HOME/")) {
      std::string rest = value->substr(5);
      while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
      // A folder that is home itself is XDG's "disabled": no such folder.
      result = rest.empty() ? std::nullopt : std::optional<fs::path>(home / rest);
    } else if (!value->empty() && (*value)[0] == '/') {
      result = fs::path(*value);
    }
  }
  return result;
}

KnownFolders read_known_folders(const EnvLookup& env) {
  KnownFolders folders;
  folders.home = absolute_env(env, "HOME");
  if (!folders.home) folders.home = passwd_home();

  folders.data_home = absolute_env(env, "XDG_DATA_HOME");
  if (!folders.data_home && folders.home) folders.data_home = *folders.home / ".local" / "share";
  folders.config_home = absolute_env(env, "XDG_CONFIG_HOME");
  if (!folders.config_home && folders.home) folders.config_home = *folders.home / ".config";

  if (folders.home) {
    std::string user_dirs;
    if (folders.config_home) user_dirs = read_file(*folders.config_home / "user-dirs.dirs");
    folders.downloads = parse_user_dir(user_dirs, "XDG_DOWNLOAD_DIR", *folders.home);
    if (!folders.downloads) folders.downloads = *folders.home / "Downloads";
    folders.documents = parse_user_dir(user_dirs, "XDG_DOCUMENTS_DIR", *folders.home);
    if (!folders.documents) folders.documents = *folders.home / "Documents";
  }

  folders.temp = absolute_env(env, "TMPDIR").value_or("/tmp");
  return folders;
}

Result<fs::path> executable_path() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) return fail(fmt::format("Program yolu okunamadı: {}", error.message()));
  return path;
}

}  // namespace velmora::platform
