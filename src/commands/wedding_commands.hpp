// The wedding register and its folders: list, read, create, update, delete, search, and
// a wedding's folders. Each holds the database lock for its whole work and writes the
// audit line of what it did to a customer's data.
#pragma once

#include <string>

#include "commands/call.hpp"
#include "core/result.hpp"

namespace velmora::commands {

[[nodiscard]] Result<std::string> list_weddings(const Call& call);
[[nodiscard]] Result<std::string> get_wedding(const Call& call);
[[nodiscard]] Result<std::string> create_wedding(const Call& call);
[[nodiscard]] Result<std::string> update_wedding(const Call& call);
[[nodiscard]] Result<std::string> delete_wedding(const Call& call);
[[nodiscard]] Result<std::string> search_weddings(const Call& call);
[[nodiscard]] Result<std::string> add_wedding_folder(const Call& call);
[[nodiscard]] Result<std::string> get_wedding_folders(const Call& call);
[[nodiscard]] Result<std::string> remove_wedding_folder(const Call& call);

}  // namespace velmora::commands
