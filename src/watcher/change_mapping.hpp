// From file-system changes to the weddings they touch: every folder row of
// `wedding_folders` that holds a changed path marks its wedding for re-indexing. A
// folder path shared by several weddings marks all of them.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"

namespace velmora::watcher {

struct FolderOwner {
  std::string wedding_id;
  std::string path;
};

// True when the folder holds the changed path: the folder's text is a byte prefix of
// it, or its components ("/" separates; empty and "." components ignored) begin it.
[[nodiscard]] bool folder_holds_change(std::string_view folder, std::string_view changed);

// The distinct ids of the weddings whose folders hold at least one changed path.
[[nodiscard]] std::vector<std::string> weddings_for_changed_paths(
    const std::vector<FolderOwner>& folders, const std::vector<std::string>& changed);

// Every folder row with its wedding; the caller holds the lock. An unreadable row is
// left out and a failing read ends the list, so the changes under those folders mark
// no wedding.
[[nodiscard]] std::vector<FolderOwner> read_folder_owners(db::Connection& conn);

// Takes the whole pending set (leaving it empty) and answers each id once.
[[nodiscard]] std::vector<std::string> collect_pending_wedding_ids(std::set<std::string>& pending);

}  // namespace velmora::watcher
