#include "commands/report_commands.hpp"

#include "records/command_results.hpp"
#include "reports/excel_report.hpp"
#include "reports/pdf_report.hpp"

namespace velmora::commands {

namespace {

// The answer: the destination exactly as received and the number of records written.
Result<std::string> answered(const Call& call, const Result<std::uint64_t>& count) {
  if (!count) return std::unexpected(count.error());
  return records::report_export_result_to_json({call.text("destPath"), *count});
}

}  // namespace

Result<std::string> export_report_excel(const Call& call) {
  return answered(call, reports::export_excel_report(*call.state().db, call.text("reportType"),
                                                     call.text("destPath")));
}

Result<std::string> export_report_pdf(const Call& call) {
  return answered(call, reports::export_pdf_report(*call.state().db, call.text("reportType"),
                                                   call.text("destPath"), call.clock()));
}

}  // namespace velmora::commands
