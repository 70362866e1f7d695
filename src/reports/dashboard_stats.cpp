#include "reports/dashboard_stats.hpp"

#include <fmt/format.h>

#include "db/db_handle.hpp"
#include "core/clock.hpp"
#include "mail/filter.hpp"

namespace velmora::reports {

namespace {

using namespace std::chrono;

// [start, end) of the local calendar day that holds `now`, as instants.
std::pair<TimePoint, TimePoint> local_day(const Clock& clock, TimePoint now) {
  const auto local_midnight = floor<days>(now + clock.utc_offset(now));
  const auto instant_of = [&](sys_days local) {
    const TimePoint guess = local - clock.utc_offset(now);
    return TimePoint(local - clock.utc_offset(guess));
  };
  return {instant_of(local_midnight), instant_of(local_midnight + days(1))};
}

// The one integer of a COUNT or SUM; 0 when the statement fails.
std::int64_t scalar_or_zero(db::Connection& conn, std::string_view sql) {
  auto n = conn.query_row(sql, [](const db::Statement& s) { return s.column_i64(0); });
  return n.value_or(0);
}

// Deliveries of a message session sent today (by their completion instant), newest first:
// the count and up to five labels.
Result<std::pair<std::int64_t, std::vector<std::string>>> delivered_today(
    db::Connection& conn, const Clock& clock) {
  const auto [start, end] = local_day(clock, clock.now());
  const auto today = [&](std::string_view completed_at) {
    const auto t = parse_rfc3339(completed_at);
    return t && *t >= start && *t < end;
  };
  std::int64_t count = 0;
  if (auto stmt = conn.prepare(
          "SELECT completed_at FROM deliveries\n"
          "WHERE status = 'sent'\n"
          "AND session_id IS NOT NULL AND completed_at IS NOT NULL")) {
    for (auto more = stmt->step(); more && *more; more = stmt->step())
      if (auto at = stmt->column_text(0); at && today(*at)) ++count;
  }
  auto stmt = conn.prepare(
      "SELECT CASE\n"
      "WHEN w.bride_name IS NOT NULL AND w.bride_name != ''\n"
      "THEN w.bride_name || ' & ' || COALESCE(w.groom_name, '')\n"
      "ELSE w.venue\n"
      "END, d.completed_at\n"
      "FROM deliveries d\n"
      "JOIN weddings w ON w.id = d.wedding_id\n"
      "WHERE d.status = 'sent'\n"
      "AND d.session_id IS NOT NULL AND d.completed_at IS NOT NULL\n"
      "ORDER BY d.completed_at DESC");
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<std::string> labels;
  for (auto more = stmt->step(); more && *more && labels.size() < 5; more = stmt->step()) {
    auto label = stmt->column_text(0);
    auto at = stmt->column_text(1);
    if (label && at && today(*at)) labels.push_back(std::move(*label));
  }
  return std::pair{count, std::move(labels)};
}

}  // namespace

std::string session_list_sql(int limit) {
  return fmt::format(
      "SELECT s.id, s.channel, s.sender_id, s.wedding_id, s.state, s.attempt_count,\n"
      "s.created_at, s.updated_at,\n"
      "CASE WHEN w.bride_name IS NOT NULL\n"
      "THEN w.bride_name || ' & ' || COALESCE(w.groom_name, '')\n"
      "ELSE NULL END as wedding_label\n"
      "FROM message_sessions s\n"
      "LEFT JOIN weddings w ON w.id = s.wedding_id\n"
      "ORDER BY CASE WHEN s.state = 'DELIVERED' THEN 1 ELSE 0 END, s.updated_at DESC LIMIT {}",
      limit);
}

Result<records::DashboardStats> compute_dashboard_stats(const AppState& state,
                                                        const Clock& clock) {
  auto guard = state.db->lock();
  db::Connection& conn = *guard;
  records::DashboardStats stats;
  stats.pending_messages = mail::filter_existing_sessions(conn);
  stats.ready_weddings = scalar_or_zero(conn, "SELECT COUNT(*) FROM weddings WHERE status = 'ready'");
  auto today = delivered_today(conn, clock);
  if (!today) return std::unexpected(today.error());
  stats.delivered_today = today->first;
  stats.delivered_today_labels = std::move(today->second);
  stats.total_size_bytes =
      scalar_or_zero(conn, "SELECT COALESCE(SUM(size_bytes), 0) FROM file_index");
  auto sessions = conn.prepare(session_list_sql(5));
  if (!sessions) return std::unexpected(sessions.error());
  mail::SenderCheck check(conn);
  for (;;) {
    auto more = sessions->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    if (auto session = mail::map_recent_session_row(check, *sessions))
      stats.recent_sessions.push_back(std::move(*session));
  }
  stats.total_size_gb = static_cast<double>(stats.total_size_bytes) / 1073741824.0;
  return stats;
}

}  // namespace velmora::reports
