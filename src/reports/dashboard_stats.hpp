// The dashboard figures, computed afresh: used by the dashboard command (behind its
// cache), by the assistant and by the studio period reports.
#pragma once

#include "core/app_state.hpp"
#include "core/clock.hpp"
#include "core/result.hpp"
#include "records/command_results.hpp"

namespace velmora::reports {

// Computes the figures under one hold of the database lock (the caller must not hold
// it). "Today" is the local calendar day of `clock`.
[[nodiscard]] Result<records::DashboardStats> compute_dashboard_stats(const AppState& state,
                                                                      const Clock& clock = system_clock());

// The statement of a session list, those not yet DELIVERED first, newest change first.
[[nodiscard]] std::string session_list_sql(int limit);

}  // namespace velmora::reports
