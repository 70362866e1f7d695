#include "scanner/file_index.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <filesystem>
#include <optional>
#include <unordered_map>

#include "scanner/paths.hpp"
#include "scanner/rows.hpp"
#include "wedding/repository.hpp"

namespace velmora::scanner {
namespace {

constexpr std::string_view kEntryColumns =
    "SELECT id, wedding_id, full_path, filename, extension, size_bytes, file_type, indexed_at";

// Comparable forms of many file paths that share few folders: each folder is resolved
// once and the file name appended (the index holds no symbolic links).
class FilePathForms {
 public:
  const std::string& of(std::string_view file_path) {
    const std::size_t slash = file_path.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? "" : file_path.substr(0, slash);
    auto [it, inserted] = folders_.try_emplace(std::string(folder));
    if (inserted) it->second = comparable_path(folder.empty() ? "/" : folder);
    out_ = it->second;
    if (out_.empty() || out_.back() != '/') out_ += '/';
    out_ += file_path.substr(slash == std::string_view::npos ? 0 : slash + 1);
    return out_;
  }

 private:
  std::unordered_map<std::string, std::string> folders_;
  std::string out_;
};

// The length of the innermost folder that holds the path, or none.
std::optional<std::size_t> innermost_holder(std::string_view path, const std::vector<std::string>& folders) {
  std::optional<std::size_t> best;
  for (const std::string& folder : folders)
    if (is_within_comparable(path, folder) && (!best || folder.size() > *best)) best = folder.size();
  return best;
}

bool within_any(std::string_view path, const std::vector<std::string>& folders) {
  return std::any_of(folders.begin(), folders.end(),
                     [&](const std::string& folder) { return is_within_comparable(path, folder); });
}

Result<std::vector<records::FileIndexEntry>> read_entries(db::Connection& conn, std::string_view sql,
                                                          std::string_view key) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = stmt->bind(1, key); !bound) return std::unexpected(bound.error());
  return collect_file_index_entries(*stmt);
}

// The rows of other weddings whose path lies inside one of `folders` by its text, read
// through the index on full_path: a range from "<folder>/" up to "<folder>0" ("0" is the
// character after "/").
Result<std::vector<records::FileIndexEntry>> rows_of_others_inside(db::Connection& conn, std::string_view wedding_id,
                                                                   const std::vector<std::string>& folders) {
  std::vector<records::FileIndexEntry> out;
  std::set<std::string> seen;
  auto stmt = conn.prepare(std::string(kEntryColumns) +
                           "\nFROM file_index WHERE full_path > ?1 AND full_path < ?2 AND wedding_id != ?3");
  if (!stmt) return std::unexpected(stmt.error());
  for (const std::string& folder : folders) {
    std::string base = lexical_path(folder);
    if (base.empty()) continue;
    if (base == "/") base.clear();
    if (!seen.insert(base).second) continue;
    if (auto bound = stmt->bind_all(base + "/", base + "0", wedding_id); !bound) return std::unexpected(bound.error());
    auto rows = collect_file_index_entries(*stmt);
    if (!rows) return std::unexpected(rows.error());
    std::move(rows->begin(), rows->end(), std::back_inserter(out));
    if (auto reset = stmt->reset(); !reset) return std::unexpected(reset.error());
  }
  return out;
}

}  // namespace

std::vector<std::string> list_wedding_folder_paths(db::Connection& conn, std::string_view wedding_id,
                                                   bool others) {
  auto stmt = conn.prepare(others ? "SELECT path FROM wedding_folders WHERE wedding_id != ?1"
                                  : "SELECT path FROM wedding_folders WHERE wedding_id = ?1");
  if (!stmt || !stmt->bind(1, wedding_id)) return {};
  return collect_texts(*stmt);
}

namespace {

// Which of a wedding's rows it lists: a file belongs to the wedding whose folder holds
// it most closely, so a wedding folder nested inside another wedding's folder keeps its
// own files; a wedding without folders lists all its rows.
class OwnFiles {
 public:
  OwnFiles(db::Connection& conn, std::string_view wedding_id, const std::vector<std::string>& own_texts)
      : own_(comparable_path_list(own_texts)),
        foreign_(comparable_path_list(list_wedding_folder_paths(conn, wedding_id, true))) {}

  bool keeps(const records::FileIndexEntry& e) {
    const std::string& path = forms_.of(e.full_path);
    const auto mine = innermost_holder(path, own_);
    const auto theirs = innermost_holder(path, foreign_);
    if (!own_.empty() && !mine) return false;
    return !theirs || (mine && *theirs <= *mine);
  }

 private:
  std::vector<std::string> own_;
  std::vector<std::string> foreign_;
  FilePathForms forms_;
};

constexpr std::string_view kOwnRowsSql = "\nFROM file_index WHERE wedding_id = ?1 ORDER BY filename";

// The rows the wedding lists: its own, and `shared`, the other weddings' rows inside its
// folders. A folder two weddings share holds one row per file, owned by the wedding that
// indexed it last: the other wedding's rows inside this one's folders are its files too.
Result<std::vector<records::FileIndexEntry>> listed_rows(db::Connection& conn, std::string_view wedding_id,
                                                         const std::vector<std::string>& own_texts,
                                                         std::vector<records::FileIndexEntry> shared) {
  auto entries = read_entries(conn, std::string(kEntryColumns) + std::string(kOwnRowsSql), wedding_id);
  if (!entries) return entries;
  if (!shared.empty()) {
    std::move(shared.begin(), shared.end(), std::back_inserter(*entries));
    std::stable_sort(entries->begin(), entries->end(),
                     [](const records::FileIndexEntry& a, const records::FileIndexEntry& b) {
                       return a.filename < b.filename;
                     });
  }
  OwnFiles own(conn, wedding_id, own_texts);
  std::erase_if(*entries, [&](const records::FileIndexEntry& e) { return !own.keeps(e); });
  return entries;
}

}  // namespace

Result<std::vector<records::FileIndexEntry>> list_file_index(db::Connection& conn,
                                                             std::string_view wedding_id) {
  const auto own_texts = list_wedding_folder_paths(conn, wedding_id, false);
  auto shared = rows_of_others_inside(conn, wedding_id, own_texts);
  if (!shared) return std::unexpected(shared.error());
  return listed_rows(conn, wedding_id, own_texts, std::move(*shared));
}

Result<std::string> file_index_json(db::Connection& conn, std::string_view wedding_id) {
  const auto own_texts = list_wedding_folder_paths(conn, wedding_id, false);
  auto shared = rows_of_others_inside(conn, wedding_id, own_texts);
  if (!shared) return std::unexpected(shared.error());
  if (!shared->empty()) {
    auto entries = listed_rows(conn, wedding_id, own_texts, std::move(*shared));
    if (!entries) return std::unexpected(entries.error());
    return records::to_json(*entries);
  }
  // The common case: each row goes from the statement straight into the answer.
  auto rows = conn.query_row("SELECT COUNT(*) FROM file_index WHERE wedding_id = ?1",
                             [](const db::Statement& s) { return s.column_i64(0); }, wedding_id);
  if (!rows) return std::unexpected(rows.error());
  auto stmt = conn.prepare(std::string(kEntryColumns) + std::string(kOwnRowsSql));
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = stmt->bind(1, wedding_id); !bound) return std::unexpected(bound.error());
  OwnFiles own(conn, wedding_id, own_texts);
  records::JsonWriter writer;
  writer.begin_array();
  bool first = true;
  for (;;) {
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto entry = read_file_index_entry(*stmt);
    if (!entry) return std::unexpected(entry.error());
    if (!own.keeps(*entry)) continue;
    records::write_value(writer, *entry);
    // Room for every row at the size of the first one, with a quarter to spare, once:
    // regrowing would hold the old and the doubled text at the same time.
    if (first && *rows > 16) writer.reserve((writer.size() + 1) * static_cast<std::size_t>(*rows) * 5 / 4);
    first = false;
  }
  writer.end_array();
  return writer.take();
}

Result<records::FileIndexEntry> remove_file_index_entry(db::Connection& conn, std::string_view id) {
  auto found = read_entries(conn, std::string(kEntryColumns) + " FROM file_index WHERE id = ?1", id);
  if (!found) return std::unexpected(found.error());
  if (found->empty()) return fail("Dosya kaydı bulunamadı");
  records::FileIndexEntry entry = std::move(found->front());
  auto done = db::in_savepoint(conn, [&](db::Connection& c) -> Status {
    if (auto deleted = c.execute("DELETE FROM file_index WHERE id = ?1", id); !deleted)
      return std::unexpected(deleted.error());
    auto left = c.query_row(
        "SELECT COUNT(*) FROM file_index WHERE wedding_id = ?1",
        [](const db::Statement& s) { return s.column_i64(0); }, entry.wedding_id);
    if (!left) return std::unexpected(left.error());
    if (*left == 0) return wedding::set_wedding_status(c, entry.wedding_id, "indexed");
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return entry;
}

Status upsert_file_index_entry(db::Connection& conn, const records::FileIndexEntry& e) {
  return db::in_savepoint(conn, [&](db::Connection& c) -> Status {
    auto written = c.execute(kUpsertFileIndexSql, e.id, e.wedding_id, e.full_path, e.filename, e.extension,
                             e.size_bytes, e.file_type, e.indexed_at);
    if (!written) return std::unexpected(written.error());
    return wedding::set_wedding_status(c, e.wedding_id, "ready");
  });
}

Status restore_file_index_entry(db::Connection& conn, records::FileIndexEntry entry) {
  std::error_code ec;
  const auto real = std::filesystem::canonical(entry.full_path, ec);
  struct stat st {};
  const bool regular = !ec && ::stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  const auto folders = comparable_path_list(list_wedding_folder_paths(conn, entry.wedding_id, false));
  if (!regular || !within_any(path_text(real), folders))
    return fail("Dosya projenin klasörlerinde bulunamadı");
  entry.size_bytes = static_cast<std::int64_t>(st.st_size);
  return upsert_file_index_entry(conn, entry);
}

Status remove_wedding_folder_with_files(db::Connection& conn, std::string_view folder_id) {
  auto stmt = conn.prepare("SELECT id, wedding_id, path FROM wedding_folders WHERE id = ?1");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = stmt->bind(1, folder_id); !bound) return bound;
  const auto rows = collect_folder_rows(*stmt);
  if (rows.empty()) return {};
  const FolderRow& removed = rows.front();

  return db::in_savepoint(conn, [&](db::Connection& c) -> Status {
    auto others_stmt = c.prepare("SELECT path FROM wedding_folders WHERE wedding_id = ?1 AND id != ?2");
    if (!others_stmt) return std::unexpected(others_stmt.error());
    if (auto bound = others_stmt->bind_all(removed.wedding_id, removed.id); !bound) return bound;
    const auto others = comparable_path_list(collect_texts(*others_stmt));
    const std::string folder = comparable_path(removed.path);

    auto files_stmt = c.prepare("SELECT id, full_path FROM file_index WHERE wedding_id = ?1");
    if (!files_stmt) return std::unexpected(files_stmt.error());
    if (auto bound = files_stmt->bind(1, removed.wedding_id); !bound) return bound;
    FilePathForms forms;
    for (const IndexedFile& file : collect_indexed_files(*files_stmt)) {
      const std::string& path = forms.of(file.full_path);
      if (!is_within_comparable(path, folder) || within_any(path, others)) continue;
      if (auto deleted = c.execute("DELETE FROM file_index WHERE id = ?1", file.id); !deleted)
        return std::unexpected(deleted.error());
    }
    if (auto deleted = c.execute("DELETE FROM wedding_folders WHERE id = ?1", removed.id); !deleted)
      return std::unexpected(deleted.error());
    return {};
  });
}

}  // namespace velmora::scanner
