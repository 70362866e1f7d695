// The dashboard figures: their computation (also used directly by the assistant and its
// reports), the short-lived cache behind its own mutex, and the command. Lock order: the
// database lock may be held while the cache lock is taken, never the other way round.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "commands/call.hpp"
#include "core/app_state.hpp"
#include "core/clock.hpp"
#include "core/result.hpp"
#include "records/command_results.hpp"
#include "reports/dashboard_stats.hpp"

namespace velmora::commands {

// One DashboardStats and the monotonic time it was stored at; served while under 4 s old.
class DashboardCache {
 public:
  using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds max_age{4};

  explicit DashboardCache(MonotonicNow now = [] { return std::chrono::steady_clock::now(); })
      : now_(std::move(now)) {}

  // A copy of the stored record when it is younger than `max_age`.
  [[nodiscard]] std::optional<records::DashboardStats> fresh() const;
  // Replaces the content with `stats`, stamped with the time read now.
  void store(records::DashboardStats stats);
  void invalidate();

 private:
  MonotonicNow now_;
  mutable std::mutex mutex_;
  std::optional<std::pair<records::DashboardStats, std::chrono::steady_clock::time_point>> entry_;
};

// The process-wide cache, and its emptying for callers outside the commands (the
// start-up clean-up of e-mail sessions).
[[nodiscard]] DashboardCache& dashboard_stats_cache();
void invalidate_dashboard_cache();

// The computation lives with the reports, which use it too.
using reports::compute_dashboard_stats;
using reports::session_list_sql;

[[nodiscard]] Result<std::string> get_dashboard_stats(const Call& call);

}  // namespace velmora::commands
