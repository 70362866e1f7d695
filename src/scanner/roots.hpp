// The watched roots (the studio's archive folders), the clean-up of imported folders
// that no longer lie under any of them, and the disk view. Every function takes the
// caller's locked connection and never locks by itself.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "db/db_handle.hpp"
#include "db/sqlite.hpp"
#include "platform/volumes.hpp"
#include "records/command_results.hpp"
#include "records/stored_rows.hpp"

namespace velmora::scanner {

// Every root, the most recently added first.
[[nodiscard]] Result<std::vector<records::WatchedRoot>> query_watched_roots(db::Connection& conn);

// The stored root with exactly this path text, or a new one (the path stored unchanged).
[[nodiscard]] Result<records::WatchedRoot> insert_watched_root(db::Connection& conn, std::string_view path,
                                                               const Clock& clock = system_clock());

// Removes the root, the folder rows inside it, the weddings left without a folder, then
// runs the clean-up; one savepoint. An unknown id fails with "İzlenen klasör bulunamadı".
[[nodiscard]] Result<records::RemoveWatchedRootResult> delete_watched_root(db::Connection& conn,
                                                                           std::string_view id);

struct PurgeCounts {
  std::uint64_t folders = 0;
  std::uint64_t projects = 0;

  bool operator==(const PurgeCounts&) const = default;
};

// Deletes the folders the import attached that now lie inside no watched root, and the
// weddings this leaves without any folder; folders attached by hand always stay. With no
// watched root nothing is deleted. A folder found by walking a root belongs to it
// whatever its link resolves to, so containment is judged by the path's text. A folder
// of a wedding that has deliveries or message sessions goes only when it is among
// `gone_folder_ids` (found really gone). One savepoint; touches no file system.
[[nodiscard]] Result<PurgeCounts> purge_detached_folders(db::Connection& conn,
                                                         const std::set<std::string>& gone_folder_ids = {});

// The same, taking the lock itself: the folders of weddings with deliveries or sessions
// are asked of the file system with the lock let go, and go when they are really gone
// (ENOENT or ENOTDIR while their parent is there). The caller must not hold the lock.
[[nodiscard]] Result<PurgeCounts> purge_detached_folders(db::DbHandle& db);

// The volumes, then the watched roots, then the wedding folders inside a watched root,
// each path once. File-system questions are bounded, so a dead mount answers
// "inaccessible" instead of stalling, and asked with the lock let go: the caller must
// not hold it.
[[nodiscard]] Result<std::vector<records::DiskStatus>> list_disk_status(db::DbHandle& db,
                                                                        const platform::Volumes& volumes);

}  // namespace velmora::scanner
