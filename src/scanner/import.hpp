// The import of one project folder: reads its date, venue and names from the folder
// name and its contact file, finds the wedding that already owns the folder (same path,
// a moved or renamed folder of the same date, the one folderless wedding of that date)
// and refreshes and re-indexes it, or creates a new wedding with the folder as its first.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "core/app_state.hpp"
#include "core/clock.hpp"
#include "core/result.hpp"
#include "records/command_results.hpp"
#include "records/stored_rows.hpp"

namespace velmora::scanner {

// The resolved form (normalize_path) of stored folder paths, kept for one discovery pass
// so that matching a folder against every stored folder resolves each path once per pass
// instead of once per folder.
class ResolvedPaths {
 public:
  const std::string& of(const std::string& path);

 private:
  std::unordered_map<std::string, std::string> resolved_;
};

// `folder` is the folder's path as text, `name` its last component. Counts what it did in
// `result`; a database failure ends it (and the caller's pass) with nothing counted. The
// caller must not hold the database lock.
[[nodiscard]] Status import_project_folder(const AppState& state, const std::string& folder,
                                           std::string_view name, bool wedding_mode,
                                           records::ScanResult& result, ResolvedPaths& resolved,
                                           const Clock& clock = system_clock());

}  // namespace velmora::scanner
