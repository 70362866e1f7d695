// The file-index repository: a wedding's indexed files as the studio sees them, their
// removal and restoring, the upsert the indexer shares, and the clean-up of the index
// rows a removed folder leaves behind. Every function takes the caller's locked
// connection and never locks by itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "records/command_results.hpp"
#include "records/stored_rows.hpp"

namespace velmora::scanner {

inline constexpr std::string_view kUpsertFileIndexSql =
    "INSERT INTO file_index (id, wedding_id, full_path, filename, extension, size_bytes, file_type, "
    "indexed_at)\n"
    "VALUES (?1,?2,?3,?4,?5,?6,?7,?8)\n"
    "ON CONFLICT(full_path) DO UPDATE SET\n"
    "wedding_id = excluded.wedding_id,\n"
    "filename = excluded.filename,\n"
    "extension = excluded.extension,\n"
    "size_bytes = excluded.size_bytes,\n"
    "file_type = excluded.file_type,\n"
    "indexed_at = excluded.indexed_at";

// The paths of the wedding's own folders (`others` false) or of every other wedding's
// folders (`others` true); a failing read gives an empty list.
[[nodiscard]] std::vector<std::string> list_wedding_folder_paths(db::Connection& conn,
                                                                 std::string_view wedding_id, bool others);

// The wedding's entries by file name, keeping those inside its own folders (all of them
// when it has none) and not held more closely by another wedding's folder.
[[nodiscard]] Result<std::vector<records::FileIndexEntry>> list_file_index(db::Connection& conn,
                                                                           std::string_view wedding_id);

// The same list as JSON text, written row by row without holding the list itself.
[[nodiscard]] Result<std::string> file_index_json(db::Connection& conn, std::string_view wedding_id);

// Deletes the entry and answers it; the wedding's last entry gone, its status becomes
// "indexed". An unknown id fails with "Dosya kaydı bulunamadı".
[[nodiscard]] Result<records::FileIndexEntry> remove_file_index_entry(db::Connection& conn,
                                                                      std::string_view id);

// Writes the entry (a row with the same full_path keeps its id) and sets the wedding
// to "ready".
[[nodiscard]] Status upsert_file_index_entry(db::Connection& conn, const records::FileIndexEntry& entry);

// Puts a removed entry back: only a path that names an existing regular file inside
// one of that wedding's folders, with the size read from the file; anything else fails
// with "Dosya projenin klasörlerinde bulunamadı" and stores nothing.
[[nodiscard]] Status restore_file_index_entry(db::Connection& conn, records::FileIndexEntry entry);

// Deletes one folder row and, in the same savepoint, the wedding's index rows that lie
// inside it and inside none of the wedding's other folders. An unknown id changes nothing.
[[nodiscard]] Status remove_wedding_folder_with_files(db::Connection& conn, std::string_view folder_id);

}  // namespace velmora::scanner
