#include "wedding/folders.hpp"

#include <filesystem>

#include "core/ids.hpp"

namespace velmora::wedding {
namespace {

constexpr std::string_view kFolderColumns = "SELECT id, wedding_id, path, label, last_scan, accessible FROM wedding_folders";

}  // namespace

bool is_reachable_folder(std::string_view path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(path), ec);
}

Result<WeddingFolder> map_wedding_folder_row(const db::Statement& row) {
  WeddingFolder f;
  auto id = row.column_text(0);
  if (!id) return std::unexpected(id.error());
  auto wedding_id = row.column_text(1);
  if (!wedding_id) return std::unexpected(wedding_id.error());
  auto path = row.column_text(2);
  if (!path) return std::unexpected(path.error());
  auto label = row.column_opt_text(3);
  if (!label) return std::unexpected(label.error());
  auto last_scan = row.column_opt_text(4);
  if (!last_scan) return std::unexpected(last_scan.error());
  auto accessible = row.column_i64(5);
  if (!accessible) return std::unexpected(accessible.error());
  if (*accessible < INT32_MIN || *accessible > INT32_MAX) {
    return fail("Integral value out of range at index: 5, name: accessible");
  }
  f.id = std::move(*id);
  f.wedding_id = std::move(*wedding_id);
  f.path = std::move(*path);
  f.label = std::move(*label);
  f.last_scan = std::move(*last_scan);
  f.accessible = *accessible != 0;
  return f;
}

Result<WeddingFolder> insert_wedding_folder(db::Connection& conn, std::string_view wedding_id, std::string_view path,
                                            std::string_view label, std::optional<bool> accessible) {
  const std::string id = new_uuid_v4();
  const int reachable = (accessible ? *accessible : is_reachable_folder(path)) ? 1 : 0;
  auto inserted = conn.execute("INSERT INTO wedding_folders (id, wedding_id, path, label, accessible) VALUES (?1,?2,?3,?4,?5)",
                               id, wedding_id, path, label, reachable);
  if (!inserted) return std::unexpected(inserted.error());
  return conn.query_row(std::string(kFolderColumns) + " WHERE id = ?1", map_wedding_folder_row, id);
}

Result<std::vector<WeddingFolder>> list_wedding_folders(db::Connection& conn, std::string_view wedding_id) {
  return conn.query_all(std::string(kFolderColumns) + " WHERE wedding_id = ?1", map_wedding_folder_row, wedding_id);
}

}  // namespace velmora::wedding
