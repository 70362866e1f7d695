#include "core/product_names.hpp"
#include "db/paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace velmora::db {
namespace fs = std::filesystem;
namespace {

std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0' || *value != '/') return std::nullopt;
  return fs::path(value);
}

std::optional<fs::path> passwd_home() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return std::nullopt;
  if (found->pw_dir == nullptr || found->pw_dir[0] != '/') return std::nullopt;
  return fs::path(found->pw_dir);
}

fs::path data_base() {
  if (auto xdg = absolute_env("XDG_DATA_HOME")) return *xdg;
  if (auto home = absolute_env("HOME")) return *home / ".local" / "share";
  if (auto home = passwd_home()) return *home / ".local" / "share";
  std::error_code ec;
  fs::path here = fs::current_path(ec);
  return ec ? fs::path(".") : here;
}

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// The new name when it exists, else the former one when that exists, else the new one.
fs::path choose(const fs::path& current, const fs::path& former) {
  if (present(current) || !present(former)) return current;
  return former;
}

}  // namespace

fs::path app_data_dir() {
  const fs::path base = data_base();
  return choose(base / kDataFolderName, base / kFormerDataFolderName);
}

fs::path database_path_in(const fs::path& data_dir) {
  return choose(data_dir / kDatabaseFileName, data_dir / kFormerDatabaseFileName);
}

fs::path database_path() { return database_path_in(app_data_dir()); }

Status create_data_dir(const fs::path& data_dir) {
  const fs::path target = data_dir.lexically_normal();
  fs::path partial;
  for (const auto& part : target) {
    partial /= part;
    if (part.empty() || part == "/") continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
      return fail(fmt::format("Veri klasörü oluşturulamadı: {}: {}", partial.string(),
                              std::strerror(errno)));
  }
  struct stat st{};
  if (::stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return fail(fmt::format("Veri klasörü oluşturulamadı: {} bir klasör değil", target.string()));
  if ((st.st_mode & 0777) != 0700 && ::chmod(target.c_str(), 0700) != 0)
    return fail(fmt::format("Veri klasörünün izinleri ayarlanamadı: {}: {}", target.string(),
                            std::strerror(errno)));
  return {};
}

}  // namespace velmora::db
