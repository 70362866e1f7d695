// The studio period reports the assistant produces on request: a PDF document and a
// four-sheet Excel workbook about the last `months` months (1 to 24), saved under a new
// time-stamped name in the reports folder.
#pragma once

#include <cstdint>

#include "core/app_state.hpp"
#include "core/clock.hpp"
#include "core/result.hpp"
#include "reports/studio_period.hpp"

namespace velmora::reports {

[[nodiscard]] Result<StudioReportResult> build_studio_report_pdf(const AppState& state, std::uint32_t months,
                                                                 const Clock& clock = system_clock());
[[nodiscard]] Result<StudioReportResult> build_studio_report_excel(const AppState& state, std::uint32_t months,
                                                                   const Clock& clock = system_clock());

}  // namespace velmora::reports
