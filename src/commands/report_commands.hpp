// The report exports of the reports page: the audit log, the activity log, the register
// and the deliveries as an Excel workbook or a PDF document at the path the user chose.
#pragma once

#include <string>

#include "commands/call.hpp"
#include "core/result.hpp"

namespace velmora::commands {

[[nodiscard]] Result<std::string> export_report_excel(const Call& call);
[[nodiscard]] Result<std::string> export_report_pdf(const Call& call);

}  // namespace velmora::commands
