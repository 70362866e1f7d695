// The PDF exports of the four log and register reports: the title block with the number
// of records, one bordered table (or "Kayıt bulunmuyor.") and the closing notice, on A4
// landscape pages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "db/db_handle.hpp"
#include "reports/report_data.hpp"

namespace velmora::reports {

// Rows of five and four texts, as the audit and activity tables show them; `column_noun`
// is not part of the rows, only of the headers.
[[nodiscard]] std::vector<std::vector<std::string>> build_audit_pdf_rows(
    const std::vector<records::AuditEntry>& entries);
[[nodiscard]] std::vector<std::vector<std::string>> build_activity_pdf_rows(
    const std::vector<records::ActivityEntry>& entries);

[[nodiscard]] Result<std::uint64_t> write_pdf_report(const ReportRows& rows, const std::filesystem::path& dest,
                                                     const Clock& clock = system_clock());

// The export: an unknown type fails before anything is read; the rows are read under the
// database lock, which is released before the document is laid out and saved.
[[nodiscard]] Result<std::uint64_t> export_pdf_report(db::DbHandle& db, std::string_view report_type,
                                                      const std::filesystem::path& dest,
                                                      const Clock& clock = system_clock());

}  // namespace velmora::reports
