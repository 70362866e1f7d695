#include "scanner/rows.hpp"

#include <algorithm>

#include "scanner/paths.hpp"

namespace velmora::scanner {

std::vector<std::string> collect_texts(db::Statement& stmt) {
  return collect_skipping<std::string>(stmt, [](const db::Statement& s) { return s.column_text(0); });
}

std::vector<IndexedFile> collect_indexed_files(db::Statement& stmt) {
  return collect_skipping<IndexedFile>(stmt, [](const db::Statement& s) -> Result<IndexedFile> {
    auto id = s.column_text(0);
    if (!id) return std::unexpected(id.error());
    auto path = s.column_text(1);
    if (!path) return std::unexpected(path.error());
    return IndexedFile{std::move(*id), std::move(*path)};
  });
}

std::vector<FolderRow> collect_folder_rows(db::Statement& stmt) {
  return collect_skipping<FolderRow>(stmt, [](const db::Statement& s) -> Result<FolderRow> {
    FolderRow row;
    for (auto [index, target] : {std::pair{0, &row.id}, {1, &row.wedding_id}, {2, &row.path}}) {
      auto text = s.column_text(index);
      if (!text) return std::unexpected(text.error());
      *target = std::move(*text);
    }
    return row;
  });
}

Result<std::vector<records::WatchedRoot>> collect_watched_roots(db::Statement& stmt) {
  return collect_all<records::WatchedRoot>(stmt, [](const db::Statement& s) -> Result<records::WatchedRoot> {
    records::WatchedRoot root;
    for (auto [index, target] : {std::pair{0, &root.id}, {1, &root.path}, {2, &root.added_at}}) {
      auto text = s.column_text(index);
      if (!text) return std::unexpected(text.error());
      *target = std::move(*text);
    }
    return root;
  });
}

Result<records::FileIndexEntry> read_file_index_entry(const db::Statement& s) {
  records::FileIndexEntry e;
  const std::pair<int, std::string*> texts[] = {
      {0, &e.id},        {1, &e.wedding_id}, {2, &e.full_path}, {3, &e.filename},
      {4, &e.extension}, {6, &e.file_type},  {7, &e.indexed_at}};
  for (auto [index, target] : texts) {
    auto text = s.column_text(index);
    if (!text) return std::unexpected(text.error());
    *target = std::move(*text);
  }
  auto size = s.column_i64(5);
  if (!size) return std::unexpected(size.error());
  e.size_bytes = *size;
  return e;
}

Result<std::vector<records::FileIndexEntry>> collect_file_index_entries(db::Statement& stmt) {
  return collect_all<records::FileIndexEntry>(stmt, read_file_index_entry);
}

std::vector<std::string> comparable_path_list(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const std::string& p : paths) out.push_back(comparable_path(p));
  return out;
}

std::optional<records::WatchedRoot> find_root_by_id(std::vector<records::WatchedRoot> roots,
                                                    std::string_view id) {
  auto it = std::find_if(roots.begin(), roots.end(), [&](const auto& r) { return r.id == id; });
  if (it == roots.end()) return std::nullopt;
  return std::move(*it);
}

std::optional<records::WatchedRoot> find_root_by_path(std::vector<records::WatchedRoot> roots,
                                                      std::string_view path) {
  auto it = std::find_if(roots.begin(), roots.end(), [&](const auto& r) { return r.path == path; });
  if (it == roots.end()) return std::nullopt;
  return std::move(*it);
}

}  // namespace velmora::scanner
