// Discovery of project folders under the watched roots: one pass walks every root (and
// the year folders inside it), recognises project folders by their name, a Turkish month
// word, a contact file or media files, and imports each one. Walks never fail on
// file-system trouble (an unreadable folder counts as empty); only a database failure
// ends a pass. Names that are not valid UTF-8 are passed over with one line on stderr.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "core/clock.hpp"
#include "core/result.hpp"
#include "records/command_results.hpp"
#include "records/stored_rows.hpp"

namespace velmora::scanner {

// One pass over all watched roots. The caller must not hold the database lock.
[[nodiscard]] Result<records::ScanResult> import_watched_roots(const AppState& state,
                                                               const Clock& clock = system_clock());

// The quick looks that recognise a project folder.
[[nodiscard]] bool is_project_folder(const std::string& path, std::string_view name, bool wedding_mode);
// A media file among the folder's first 80 entries.
[[nodiscard]] bool has_media_files(const std::string& folder);
// The same within two folder levels below it (40 entries a folder); callers pass 0.
[[nodiscard]] bool has_media_files_deep(const std::string& folder, unsigned depth = 0);
// The subfolders that pass the project test outside the wedding workspace.
[[nodiscard]] std::uint64_t count_project_subfolders(const std::string& folder);

}  // namespace velmora::scanner
