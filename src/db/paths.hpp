// Where the data lives: the data folder ($XDG_DATA_HOME/Velmora, else
// ~/.local/share/Velmora), the database file in it, and the folder's creation.
// An installation made under the former name (core/product_names.hpp) keeps its data: a
// former name is used only when it exists and the new one does not.
#pragma once

#include <filesystem>

#include "core/result.hpp"

namespace velmora::db {

// The data folder. Its base is $XDG_DATA_HOME (when absolute), else $HOME/.local/share,
// else the passwd home's .local/share, else the current directory. Never fails, creates
// nothing, and always returns an absolute path.
[[nodiscard]] std::filesystem::path app_data_dir();

// The database file inside `data_dir`: "velmora.db", or the former name's file when only
// that one exists. Creates nothing.
[[nodiscard]] std::filesystem::path database_path_in(const std::filesystem::path& data_dir);

// database_path_in(app_data_dir()).
[[nodiscard]] std::filesystem::path database_path();

// Creates `data_dir` and any missing parents with mode 0700, and makes the data folder
// itself 0700 when it already existed. Fails (in Turkish) when it cannot be made.
Status create_data_dir(const std::filesystem::path& data_dir);

}  // namespace velmora::db
