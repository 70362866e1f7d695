/*
 * Loads the rows one report needs into a single ReportRows and answers what the writers later ask
 * of it. The overload taking a text parses the type first, then locks the database and hands the
 * connection to the overload taking the enum, which fills just the vectors that type uses. The
 * label map is built afterwards from the loaded weddings, so deliveries can be named without
 * another query.
 */
#include "reports/report_data.hpp"

#include <fmt/format.h>

#include "db/settings.hpp"
#include "delivery/delivery_store.hpp"
#include "logs/activity_log.hpp"
#include "logs/audit_log.hpp"
#include "reports/report_text.hpp"
#include "wedding/repository.hpp"

namespace velmora::reports {

namespace {

// Moves the rows of a read into their field, or passes the error on and leaves the field as it
// was, so the cases of the switch below all end in one Status.
template <class T>
Status take(Result<std::vector<T>> read, std::vector<T>& into) {
  if (!read) return std::unexpected(read.error());
  into = std::move(*read);
  return {};
}

}  // namespace

Result<ReportType> parse_report_type(std::string_view text) {
  if (text == "audit") return ReportType::audit;
  if (text == "activity") return ReportType::activity;
  if (text == "weddings") return ReportType::weddings;
  if (text == "deliveries") return ReportType::deliveries;
  return fail(fmt::format("Bilinmeyen rapor türü: {}", text));
}

std::uint64_t ReportRows::record_count() const {
  switch (type) {
    case ReportType::audit: return audit.size();
    case ReportType::activity: return activity.size();
    case ReportType::weddings: return weddings.size();
    case ReportType::deliveries: return deliveries.size();
  }
  return 0;
}

Result<ReportRows> read_report_rows(db::Connection& conn, ReportType type) {
  ReportRows rows;
  rows.type = type;
  rows.workspace_preset = db::load_settings(conn).workspace_preset;
  Status read;
  switch (type) {
    case ReportType::audit: read = take(logs::list_audit_entries(conn, kLogRowLimit), rows.audit); break;
    case ReportType::activity:
      read = take(logs::list_activity_entries(conn, kLogRowLimit), rows.activity);
      break;
    case ReportType::weddings: read = take(wedding::query_weddings(conn), rows.weddings); break;
    case ReportType::deliveries:
      read = take(delivery::query_deliveries(conn, std::nullopt), rows.deliveries);
      // A delivery holds just the id of its wedding, so the weddings are read too; record_count
      // still counts the deliveries alone.
      if (read) read = take(wedding::query_weddings(conn), rows.weddings);
      break;
  }
  if (!read) return std::unexpected(read.error());
  return rows;
}

Result<ReportRows> read_report_rows(db::DbHandle& db, std::string_view report_type) {
  const auto type = parse_report_type(report_type);
  if (!type) return std::unexpected(type.error());
  auto guard = db.lock();
  return read_report_rows(*guard, *type);
}

WeddingLabelMap build_wedding_label_map(const std::vector<records::Wedding>& weddings) {
  WeddingLabelMap map;
  map.reserve(weddings.size());
  // When an id comes twice, emplace keeps the first label.
  for (const records::Wedding& w : weddings) map.emplace(w.id, couple_text(w));
  return map;
}

// The result refers into the map or into the delivery, so both must outlive its use.
const std::string& wedding_label_of(const WeddingLabelMap& map, const records::Delivery& delivery) {
  const auto found = map.find(delivery.wedding_id);
  return found == map.end() ? delivery.wedding_id : found->second;
}

}  // namespace velmora::reports
