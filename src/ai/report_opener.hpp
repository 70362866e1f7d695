// Opening a report the assistant produced: the page hands back the path of a marker, so
// only an existing PDF or Excel file inside a report folder is opened, by its canonical
// path, through the desktop's opener (no shell).
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "platform/known_folders.hpp"
#include "platform/opener.hpp"
#include "records/command_results.hpp"

namespace velmora::ai {

// The report folders are those the reports are written to (reports::report_folders):
// "Velmora Raporlar" and the two former names under Downloads, then under home/Downloads,
// and the one in `data_dir` when there is no Downloads folder.
[[nodiscard]] Result<records::OpenReportResult> open_report_file(std::string_view path,
                                                                 const platform::KnownFolders& known,
                                                                 const std::filesystem::path& data_dir,
                                                                 platform::Opener& opener);

}  // namespace velmora::ai
