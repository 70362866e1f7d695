#include "watcher/change_mapping.hpp"

#include <string_view>

#include "core/utf8.hpp"

namespace velmora::watcher {
namespace {

struct Components {
  bool absolute = false;
  std::vector<std::string_view> names;
};

Components components(std::string_view path) {
  Components c{path.starts_with('/'), {}};
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const std::string_view name = path.substr(start, i - start);
      if (!name.empty() && name != ".") c.names.push_back(name);
      start = i + 1;
    }
  }
  return c;
}

}  // namespace

std::vector<FolderOwner> read_folder_owners(db::Connection& conn) {
  std::vector<FolderOwner> owners;
  auto stmt = conn.prepare("SELECT wedding_id, path FROM wedding_folders");
  if (!stmt) return owners;
  for (;;) {
    auto more = stmt->step();
    if (!more || !*more) break;
    auto wedding_id = stmt->column_text(0);
    auto path = stmt->column_text(1);
    if (wedding_id && path) owners.push_back({std::move(*wedding_id), std::move(*path)});
  }
  return owners;
}

bool folder_holds_change(std::string_view folder, std::string_view changed) {
  if (changed.starts_with(folder)) return true;
  const Components f = components(folder);
  const Components c = components(changed);
  if (f.absolute != c.absolute || f.names.size() > c.names.size()) return false;
  for (std::size_t i = 0; i < f.names.size(); ++i)
    if (f.names[i] != c.names[i]) return false;
  return true;
}

std::vector<std::string> weddings_for_changed_paths(const std::vector<FolderOwner>& folders,
                                                    const std::vector<std::string>& changed) {
  std::set<std::string> ids;
  for (const std::string& raw : changed) {
    const std::string path = repair_utf8(raw);
    for (const FolderOwner& folder : folders)
      if (folder_holds_change(folder.path, path)) ids.insert(folder.wedding_id);
  }
  return {ids.begin(), ids.end()};
}

std::vector<std::string> collect_pending_wedding_ids(std::set<std::string>& pending) {
  std::set<std::string> taken;
  taken.swap(pending);
  return {taken.begin(), taken.end()};
}

}  // namespace velmora::watcher
