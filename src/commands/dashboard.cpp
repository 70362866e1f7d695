#include "commands/dashboard.hpp"

#include "records/json.hpp"

namespace velmora::commands {

std::optional<records::DashboardStats> DashboardCache::fresh() const {
  std::lock_guard lock(mutex_);
  if (!entry_ || now_() - entry_->second >= max_age) return std::nullopt;
  return entry_->first;
}

void DashboardCache::store(records::DashboardStats stats) {
  std::lock_guard lock(mutex_);
  entry_.emplace(std::move(stats), now_());
}

void DashboardCache::invalidate() {
  std::lock_guard lock(mutex_);
  entry_.reset();
}

DashboardCache& dashboard_stats_cache() {
  static DashboardCache cache;
  return cache;
}

void invalidate_dashboard_cache() { dashboard_stats_cache().invalidate(); }

Result<std::string> get_dashboard_stats(const Call& call) {
  DashboardCache& cache = call.dashboard_cache();
  if (auto cached = cache.fresh()) return records::dashboard_stats_to_json(*cached);
  auto stats = compute_dashboard_stats(call.state(), call.clock());
  if (!stats) return std::unexpected(stats.error());
  cache.store(*stats);
  return records::dashboard_stats_to_json(*stats);
}

}  // namespace velmora::commands
