// The Excel exports of the four log and register reports: one worksheet each ("KVKK
// Denetim", "Aktivite", "Düğünler", "Teslimatlar"), a bold header row and one row per
// record, text and number cells only (customer text is never a formula).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "db/db_handle.hpp"
#include "reports/report_data.hpp"

namespace velmora::reports {

// Writes the workbook of the rows at `dest`; answers the number of records written.
[[nodiscard]] Result<std::uint64_t> write_excel_report(const ReportRows& rows, const std::filesystem::path& dest);

// The export: an unknown type fails before anything is read; the rows are read under the
// database lock, which is released before the workbook is built and saved.
[[nodiscard]] Result<std::uint64_t> export_excel_report(db::DbHandle& db, std::string_view report_type,
                                                        const std::filesystem::path& dest);

}  // namespace velmora::reports
