/*
 * Collects the data of one studio report and derives the figures that the Excel and PDF builders
 * both print. gather_studio_period fixes the period, reads the rows under one hold of the database
 * lock, then labels and sorts them after letting it go. The counting methods of StudioPeriod go
 * through the filtered rows at each call, so they mean something only once gathering has
 * succeeded. new_studio_report_file is separate, so each builder chooses when a file appears.
 */
#include "reports/studio_period.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "db/db_handle.hpp"
#include "db/settings.hpp"
#include "delivery/delivery_store.hpp"
#include "logs/activity_log.hpp"
#include "reports/dashboard_stats.hpp"
#include "reports/labels.hpp"
#include "reports/report_folder.hpp"
#include "reports/report_text.hpp"
#include "tunnel/tunnel_state.hpp"
#include "wedding/repository.hpp"

namespace velmora::reports {

namespace {

// Every delivery, newest first (the exports' list stops at 200).
Result<std::vector<records::Delivery>> all_deliveries(db::Connection& conn) {
  return conn.query_all(fmt::format("SELECT {} FROM deliveries ORDER BY created_at DESC", delivery::kDeliveryColumns),
                        delivery::map_delivery_row);
}

}  // namespace

// A request for 0 months becomes 1 and one for 30 becomes 24.
std::uint32_t clamp_months(std::uint32_t months) { return std::clamp<std::uint32_t>(months, 1, 24); }

std::uint64_t StudioPeriod::weddings_with_status(std::string_view status) const {
  return static_cast<std::uint64_t>(
      std::count_if(weddings.begin(), weddings.end(), [&](const records::Wedding& w) { return w.status == status; }));
}

std::int64_t StudioPeriod::photo_sum() const {
  std::int64_t sum = 0;
  // A wedding without a photo count adds 0.
  for (const records::Wedding& w : weddings) sum += w.photo_count.value_or(0);
  return sum;
}

std::uint64_t StudioPeriod::sent_deliveries() const {
  return static_cast<std::uint64_t>(std::count_if(deliveries.begin(), deliveries.end(),
                                                  [](const records::Delivery& d) { return d.status == "sent"; }));
}

// A wedding with any status other than these three is in none of the numbers, so they need not add
// up to the weddings of the period.
std::string StudioPeriod::wedding_figures() const {
  return fmt::format("{} hazır / {} teslim / {} bekleyen", weddings_with_status("ready"),
                     weddings_with_status("delivered"), weddings_with_status("pending"));
}

// The second number includes deliveries that were not sent: 3 sent out of 5 gives "3 gönderildi /
// 5 kayıt".
std::string StudioPeriod::delivery_figures() const {
  return fmt::format("{} gönderildi / {} kayıt", sent_deliveries(), deliveries.size());
}

std::string StudioPeriod::period_line() const {
  return fmt::format("Dönem: {}  -  {}", format_dmy(start), format_dmy(today));
}

std::string StudioPeriod::scope_line() const {
  return fmt::format("Kapsam: Son {} ay  |  Oluşturulma: {}", months, format_dmy(today));
}

Result<StudioPeriod> gather_studio_period(const AppState& state, std::uint32_t months, const Clock& clock) {
  StudioPeriod period;
  period.months = clamp_months(months);
  // This call gets the whole state, database handle included, so it runs before the lock is taken
  // below.
  auto stats = compute_dashboard_stats(state, clock);
  if (!stats) return std::unexpected(stats.error());
  period.stats = std::move(*stats);
  // Without a tunnel the link counts as not ready, and the null pointer is not followed.
  period.link_ready = state.tunnel && state.tunnel->status().ready;
  period.start = period_start_date(period.months, clock);
  period.today = local_today(clock);

  std::vector<records::Wedding> weddings;
  {
    // One hold covers the settings and the three lists, so no other holder of this lock can change
    // the data between the reads.
    auto guard = state.db->lock();
    const records::AppSettings settings = db::load_settings(*guard);
    period.photographer_name = settings.photographer_name;
    // Only the address is kept, so the vocabulary must outlive the period.
    period.words = &texts::report_vocabulary(settings.workspace_preset);
    auto read_weddings = wedding::query_weddings(*guard);
    if (!read_weddings) return std::unexpected(read_weddings.error());
    weddings = std::move(*read_weddings);
    auto deliveries = all_deliveries(*guard);
    if (!deliveries) return std::unexpected(deliveries.error());
    period.deliveries = filter_rows_in_period(std::move(*deliveries), period.start);
    // The limit applies to the read and the period filter to what it returned, so older entries of
    // a busy period can be left out.
    auto activity = logs::list_activity_entries(*guard, kPeriodActivityLimit);
    if (!activity) return std::unexpected(activity.error());
    period.activity = filter_rows_in_period(std::move(*activity), period.start);
  }
  // Built from all weddings, because a delivery in the period may belong to a wedding dated
  // outside it. It must stay before the next line, which moves the vector away.
  period.wedding_labels = build_wedding_label_map(weddings);
  period.weddings = filter_rows_in_period(std::move(weddings), period.start);
  // The dates are compared as text, which for year-first dates is calendar order; weddings of the
  // same date keep the order of the query.
  std::stable_sort(period.weddings.begin(), period.weddings.end(),
                   [](const records::Wedding& a, const records::Wedding& b) { return a.date > b.date; });
  std::stable_sort(period.deliveries.begin(), period.deliveries.end(),
                   [](const records::Delivery& a, const records::Delivery& b) { return a.created_at > b.created_at; });
  return period;
}

Result<std::filesystem::path> new_studio_report_file(const Clock& clock, std::string_view extension) {
  auto folder = ensure_reports_dir();
  if (!folder) return std::unexpected(folder.error());
  // tm counts years from 1900 and months from 0. 7 March 2026 at 09:05 gives
  // "velmora-rapor-2026-03-07-0905"; a second report of the same kind in that minute gets "-2"
  // from reserve_report_file.
  const std::tm t = local_tm(clock, clock.now());
  const std::string stem = fmt::format("velmora-rapor-{:04}-{:02}-{:02}-{:02}{:02}", t.tm_year + 1900, t.tm_mon + 1,
                                       t.tm_mday, t.tm_hour, t.tm_min);
  return reserve_report_file(*folder, stem, extension);
}

}  // namespace velmora::reports
