// The import of one project folder: reads its date, venue and names from the folder
// name and its contact file, finds the wedding that already owns the folder in the pass's
// register (same path, a moved or renamed folder of the same couple and date, the one
// folderless wedding of that date) and refreshes and re-indexes it, or creates a new
// wedding with the folder as its first.
#pragma once

#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "core/clock.hpp"
#include "core/result.hpp"
#include "records/command_results.hpp"
#include "records/stored_rows.hpp"
#include "scanner/import_register.hpp"

namespace velmora::scanner {

// `folder` is the folder's path as text, `name` its last component. Counts what it did in
// `result`; a database failure ends it (and the caller's pass) with nothing counted. The
// caller must not hold the database lock.
[[nodiscard]] Status import_project_folder(const AppState& state, const std::string& folder,
                                           std::string_view name, bool wedding_mode,
                                           records::ScanResult& result, ImportRegister& reg,
                                           const Clock& clock = system_clock());

}  // namespace velmora::scanner
