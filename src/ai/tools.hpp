// The assistant's tools: eight named, read-only queries of the studio's data, each run
// through execute_assistant_tool and answering a short Turkish text block (the turn's
// tool data). The two report tools have a period report written and answer its marker.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/app_state.hpp"
#include "core/result.hpp"
#include "records/command_results.hpp"
#include "records/documents.hpp"
#include "reports/studio_period.hpp"

namespace velmora::ai {

// A written period report: its path, the period's wedding and delivery counts, the months.
using StudioReport = reports::StudioReportResult;

// What the tools take from other subsystems, set by the commands (tests replace them).
struct AssistantServices {
  std::function<Result<records::DashboardStats>(const AppState&)> dashboard;
  std::function<Result<StudioReport>(const AppState&, std::uint32_t months)> report_pdf;
  std::function<Result<StudioReport>(const AppState&, std::uint32_t months)> report_excel;
};

[[nodiscard]] Result<std::string> execute_assistant_tool(const AppState& state, const records::ToolFunction& call,
                                                         const AssistantServices& services);

// "Toplam depolama" with two decimals and a point, whatever the locale.
[[nodiscard]] std::string format_gb(double gb);

}  // namespace velmora::ai
