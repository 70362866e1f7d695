#include "scanner/discovery.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <set>
#include <utility>

#include "core/running.hpp"
#include "core/utf8.hpp"
#include "db/db_handle.hpp"
#include "db/settings.hpp"
#include "scanner/contact.hpp"
#include "scanner/folder_names.hpp"
#include "scanner/import.hpp"
#include "scanner/paths.hpp"
#include "scanner/roots.hpp"
#include "text/unicode.hpp"

namespace velmora::scanner {
namespace {

// Only for recognising a project folder; the index types files by its own list.
constexpr std::array<std::string_view, 16> kMediaExtensions{"jpg",  "png",  "tif",  "exr", "dng", "raw",
                                                            "mp4",  "mov",  "m4v",  "pdf", "psd", "jpeg",
                                                            "heic", "heif", "webp", "tiff"};

using Identity = std::pair<dev_t, ino_t>;

struct Entry {
  std::string_view name;
  bool is_dir = false;
  bool is_file = false;
};

// Calls `visit(entry)` for each readable entry of the folder in listing order, links
// followed, until it answers false. A folder that cannot be listed has no entries.
template <class Visit>
void for_each_entry(const std::string& folder, Visit visit) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* d = ::readdir(dir)) {
    const std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    Entry entry{name};
    if (d->d_type == DT_DIR || d->d_type == DT_REG) {
      entry.is_dir = d->d_type == DT_DIR;
      entry.is_file = d->d_type == DT_REG;
    } else {
      struct stat st {};
      if (::fstatat(::dirfd(dir), d->d_name, &st, 0) != 0) continue;
      entry.is_dir = S_ISDIR(st.st_mode);
      entry.is_file = S_ISREG(st.st_mode);
    }
    if (!visit(entry)) break;
  }
  ::closedir(dir);
}

bool is_media_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  if (!is_valid_utf8(ext)) return false;
  const std::string lower = text::to_lower(ext);
  for (std::string_view media : kMediaExtensions)
    if (lower == media) return true;
  return false;
}

// The root's own name: its last component, or the whole path when it has none ("/").
std::string last_component(std::string_view path) {
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  const std::size_t slash = trimmed.rfind('/');
  if (trimmed == "/" || slash == std::string_view::npos) return std::string(path);
  return std::string(trimmed.substr(slash + 1));
}

std::optional<Identity> identity_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

class RootWalk {
 public:
  RootWalk(const AppState& state, bool wedding_mode, records::ScanResult& result, ImportRegister& reg,
           const Clock& clock)
      : state_(state), wedding_mode_(wedding_mode), result_(result), reg_(reg), clock_(clock) {}

  Result<std::uint64_t> scan(const std::string& dir, bool is_root) {
    if (auto id = identity_of(dir)) {
      if (!visited_.insert(*id).second) return 0;  // a link loop back into the walk
    }
    if (!wedding_mode_ && is_root && count_project_subfolders(dir) == 0) {
      const std::string name = last_component(dir);
      if (is_project_folder(dir, name, false)) {
        if (auto imported = import_project_folder(state_, dir, name, false, result_, reg_, clock_);
            !imported)
          return std::unexpected(imported.error());
        return 1;
      }
    }

    std::vector<std::string> subfolders;
    for_each_entry(dir, [&](const Entry& e) {
      if (e.is_dir) subfolders.emplace_back(e.name);
      return true;
    });
    std::uint64_t count = 0;
    for (const std::string& name : subfolders) {
      if (!APP_RUNNING) break;  // the program is closing: the rest waits for the next pass
      ++count;
      const std::string path = join_path(dir, name);
      if (!is_valid_utf8(name)) {
        std::fprintf(stderr, "UTF-8 olmayan klasör adı atlandı: %s\n", repair_utf8(path).c_str());
        ++result_.skipped;
        continue;
      }
      if (is_year_folder_name(name)) {
        auto inner = scan(path, false);
        if (!inner) return inner;
        count += *inner;
      } else if (is_project_folder(path, name, wedding_mode_)) {
        if (auto imported =
                import_project_folder(state_, path, name, wedding_mode_, result_, reg_, clock_);
            !imported)
          return std::unexpected(imported.error());
      } else {
        ++result_.skipped;
      }
    }
    return count;
  }

 private:
  const AppState& state_;
  bool wedding_mode_;
  records::ScanResult& result_;
  ImportRegister& reg_;
  const Clock& clock_;
  std::set<Identity> visited_;
};

// The walk of one root: its year folders and project folders, or, outside the wedding
// workspace, the root itself when it is a project of its own. Answers the folders visited.
Result<std::uint64_t> scan_root_for_projects(const AppState& state, const std::string& root, bool wedding_mode,
                                             records::ScanResult& result, ImportRegister& reg,
                                             const Clock& clock) {
  return RootWalk(state, wedding_mode, result, reg, clock).scan(root, true);
}

}  // namespace

bool has_media_files(const std::string& folder) {
  bool found = false;
  int looked = 0;
  for_each_entry(folder, [&](const Entry& e) {
    if (e.is_file && is_media_name(e.name)) found = true;
    return !found && ++looked < 80;
  });
  return found;
}

bool has_media_files_deep(const std::string& folder, unsigned depth) {
  if (has_media_files(folder)) return true;
  if (depth > 1) return false;
  std::vector<std::string> subfolders;
  int looked = 0;
  for_each_entry(folder, [&](const Entry& e) {
    if (e.is_dir && !is_ignored_folder_name(e.name)) subfolders.emplace_back(e.name);
    return ++looked < 40;
  });
  for (const std::string& name : subfolders)
    if (has_media_files_deep(join_path(folder, name), depth + 1)) return true;
  return false;
}

std::uint64_t count_project_subfolders(const std::string& folder) {
  std::vector<std::string> subfolders;
  for_each_entry(folder, [&](const Entry& e) {
    if (e.is_dir && !is_year_folder_name(e.name)) subfolders.emplace_back(e.name);
    return true;
  });
  std::uint64_t count = 0;
  for (const std::string& name : subfolders)
    if (is_project_folder(join_path(folder, name), repair_utf8(name), false)) ++count;
  return count;
}

bool is_project_folder(const std::string& path, std::string_view name, bool wedding_mode) {
  if (is_ignored_folder_name(name)) return false;
  if (parse_folder_name(name)) return true;
  if (wedding_mode) {
    if (contains_month_word(name)) return true;
    if (find_contact_file(path)) return true;
    return has_media_files(path);
  }
  if (find_contact_file(path)) return true;
  return has_media_files_deep(path, 0);
}

Result<records::ScanResult> import_watched_roots(const AppState& state, const Clock& clock) {
  std::vector<records::WatchedRoot> roots;
  bool wedding_mode = true;
  std::optional<ImportRegister> reg;
  {
    auto guard = state.db->lock();
    wedding_mode = is_wedding_workspace(db::load_settings(guard.conn()).workspace_preset);
    auto read = query_watched_roots(guard.conn());
    if (!read) return std::unexpected(read.error());
    roots = std::move(*read);
    auto known = ImportRegister::read(guard.conn());
    if (!known) return std::unexpected(known.error());
    reg = std::move(*known);
  }

  records::ScanResult result{};
  for (const records::WatchedRoot& root : roots) {
    struct stat st {};
    if (::stat(root.path.c_str(), &st) != 0) continue;
    auto scanned = scan_root_for_projects(state, root.path, wedding_mode, result, *reg, clock);
    if (!scanned) return std::unexpected(scanned.error());
    result.folders_scanned += *scanned;
  }
  return result;
}

}  // namespace velmora::scanner
