// Row readers of `wedding_folders`, `file_index`, `watched_roots` and `weddings`, under
// one of two policies: skip (an unreadable row is left out; a failing step ends the list
// with what was read) or all or nothing (the first failure fails the list). The caller
// prepares and binds the statement while holding the database lock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "records/command_results.hpp"
#include "records/stored_rows.hpp"

namespace velmora::scanner {

// One `wedding_folders` row as the clean-ups read it.
struct FolderRow {
  std::string id;
  std::string wedding_id;
  std::string path;
};

// One `file_index` row as the indexer's sweep reads it.
struct IndexedFile {
  std::string id;
  std::string full_path;
};

// Skip policy: `map(stmt)` answers Result<T> for the current row.
template <class T, class Map>
std::vector<T> collect_skipping(db::Statement& stmt, Map map) {
  std::vector<T> rows;
  for (;;) {
    auto more = stmt.step();
    if (!more || !*more) return rows;
    if (auto row = map(std::as_const(stmt))) rows.push_back(std::move(*row));
  }
}

// All-or-nothing policy.
template <class T, class Map>
Result<std::vector<T>> collect_all(db::Statement& stmt, Map map) {
  std::vector<T> rows;
  for (;;) {
    auto more = stmt.step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return rows;
    auto row = map(std::as_const(stmt));
    if (!row) return std::unexpected(row.error());
    rows.push_back(std::move(*row));
  }
}

// The outcome of a write whose row count does not matter.
[[nodiscard]] inline Status as_status(const Result<int>& written) {
  if (!written) return std::unexpected(written.error());
  return {};
}

// Single text column (folder paths, wedding ids); skip policy.
[[nodiscard]] std::vector<std::string> collect_texts(db::Statement& stmt);
[[nodiscard]] std::vector<IndexedFile> collect_indexed_files(db::Statement& stmt);
[[nodiscard]] std::vector<FolderRow> collect_folder_rows(db::Statement& stmt);
[[nodiscard]] Result<std::vector<records::WatchedRoot>> collect_watched_roots(db::Statement& stmt);
// The file-index row the statement stands on, in the column order of the entry record.
[[nodiscard]] Result<records::FileIndexEntry> read_file_index_entry(const db::Statement& stmt);
[[nodiscard]] Result<std::vector<records::FileIndexEntry>> collect_file_index_entries(db::Statement& stmt);

// Every path in its comparable form (paths.hpp), same length and order.
[[nodiscard]] std::vector<std::string> comparable_path_list(const std::vector<std::string>& paths);

[[nodiscard]] std::optional<records::WatchedRoot> find_root_by_id(std::vector<records::WatchedRoot> roots,
                                                                  std::string_view id);
[[nodiscard]] std::optional<records::WatchedRoot> find_root_by_path(std::vector<records::WatchedRoot> roots,
                                                                    std::string_view path);

}  // namespace velmora::scanner
