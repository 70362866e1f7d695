// The watched roots (the studio's archive folders), the clean-up of imported folders
// that no longer lie under any of them, and the disk view. Every function takes the
// caller's locked connection and never locks by itself.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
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
// watched root nothing is deleted. One savepoint.
[[nodiscard]] Result<PurgeCounts> purge_detached_folders(db::Connection& conn);

// The volumes, then the watched roots, then the wedding folders inside a watched root,
// each path once. File-system questions are bounded, so a dead mount answers
// "inaccessible" instead of stalling.
[[nodiscard]] Result<std::vector<records::DiskStatus>> list_disk_status(db::Connection& conn,
                                                                        const platform::Volumes& volumes);

}  // namespace velmora::scanner
