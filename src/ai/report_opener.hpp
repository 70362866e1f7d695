// Opening a report the assistant produced: the page hands back the path of a marker, so
// only an existing PDF or Excel file inside a report folder is opened, by its canonical
// path, through the desktop's opener (no shell).
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/known_folders.hpp"
#include "platform/opener.hpp"
#include "records/command_results.hpp"

namespace velmora::ai {

// "Velmora Raporlar" and the two former names under Downloads, then under home/Downloads.
[[nodiscard]] std::vector<std::filesystem::path> allowed_report_dirs(const platform::KnownFolders& known);

// `extra` are further report folders (where the reports are written when there is no
// Downloads folder).
[[nodiscard]] Result<records::OpenReportResult> open_report_file(std::string_view path,
                                                                 const platform::KnownFolders& known,
                                                                 platform::Opener& opener,
                                                                 const std::vector<std::filesystem::path>& extra = {});

}  // namespace velmora::ai
