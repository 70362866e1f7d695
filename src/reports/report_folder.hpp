// Where report files go: the folder "Velmora Raporlar" in the user's Downloads folder
// (the data folder when there is no Downloads folder), the report folders the page and
// the opener permit (with the two names of earlier versions), and a name in the folder
// that no earlier report holds.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/product_names.hpp"
#include "core/result.hpp"
#include "platform/known_folders.hpp"

namespace velmora::reports {

// The folders report files are written to and opened from: Downloads/"Velmora Raporlar",
// then ~/Downloads, each with the current name and the two former names
// (kFormerReportsFolderNames); without a Downloads folder, the one in `data_dir` that
// ensure_reports_dir falls back to.
[[nodiscard]] std::vector<std::filesystem::path> report_folders(const platform::KnownFolders& known,
                                                                const std::filesystem::path& data_dir);

// The base folder joined with "Velmora Raporlar", created with its parents when missing:
// the base is the Downloads folder, else `data_dir`.
[[nodiscard]] Result<std::filesystem::path> ensure_reports_dir(const platform::KnownFolders& known,
                                                               const std::filesystem::path& data_dir);
// The same for the running program's user and data folder.
[[nodiscard]] Result<std::filesystem::path> ensure_reports_dir();

// Creates, exclusively and empty, `folder`/`stem` + `extension`, or with "-2", "-3", ...
// before the extension when that name is taken; returns the path. The caller replaces
// the empty file with the finished report (or removes it when the report fails).
[[nodiscard]] Result<std::filesystem::path> reserve_report_file(const std::filesystem::path& folder,
                                                                std::string_view stem,
                                                                std::string_view extension);

}  // namespace velmora::reports
