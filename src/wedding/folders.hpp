// The wedding folder repository: a wedding's folders on disk, one row of
// `wedding_folders` each. Takes the caller's locked connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "wedding/record.hpp"

namespace velmora::wedding {

[[nodiscard]] Result<WeddingFolder> map_wedding_folder_row(const db::Statement& row);

// Adds a folder to the wedding (accessible when the path can be reached now, or as the
// caller found it, asked before the lock was taken) and returns it as stored. An id that
// names no wedding fails on the foreign key.
[[nodiscard]] Result<WeddingFolder> insert_wedding_folder(db::Connection& conn, std::string_view wedding_id,
                                                          std::string_view path, std::string_view label,
                                                          std::optional<bool> accessible = std::nullopt);

// True when the path can be reached now.
[[nodiscard]] bool is_reachable_folder(std::string_view path);

// The wedding's folders in the order they were added.
[[nodiscard]] Result<std::vector<WeddingFolder>> list_wedding_folders(db::Connection& conn,
                                                                      std::string_view wedding_id);

}  // namespace velmora::wedding
