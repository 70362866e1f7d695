// The folder commands: scanning one wedding or all, discovering project folders, the bulk
// re-index and the contact file (asynchronous), and the watched roots, the file index,
// the clean-up of detached projects, the disk view and the missing-contact list
// (synchronous).
#pragma once

#include "commands/call.hpp"

namespace velmora::commands {

[[nodiscard]] Result<HandOff> scan_wedding_folder(const Call& call);
[[nodiscard]] Result<HandOff> scan_all_folders(const Call& call);
[[nodiscard]] Result<HandOff> discover_weddings_from_folders(const Call& call);
[[nodiscard]] Result<HandOff> bulk_scan_weddings(const Call& call);
[[nodiscard]] Result<HandOff> write_contact_json(const Call& call);

[[nodiscard]] Result<std::string> list_weddings_missing_contact(const Call& call);
[[nodiscard]] Result<std::string> list_watched_roots(const Call& call);
[[nodiscard]] Result<std::string> add_watched_root(const Call& call);
[[nodiscard]] Result<std::string> remove_watched_root(const Call& call);
[[nodiscard]] Result<std::string> get_file_index(const Call& call);
[[nodiscard]] Result<std::string> delete_file_index_entry(const Call& call);
[[nodiscard]] Result<std::string> restore_file_index_entry(const Call& call);
[[nodiscard]] Result<std::string> purge_detached_projects(const Call& call);
[[nodiscard]] Result<std::string> get_disk_status(const Call& call);

}  // namespace velmora::commands
