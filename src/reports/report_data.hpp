// The records of the four log and register reports, read under the database lock and
// then handed to the Excel or PDF writer without it: the report types, the rows of one
// report, and the wedding label map of the deliveries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "db/db_handle.hpp"
#include "db/sqlite.hpp"
#include "records/stored_rows.hpp"
#include "records/weddings.hpp"

namespace velmora::reports {

enum class ReportType { audit, activity, weddings, deliveries };

// The row limit of the two logs in both exports.
inline constexpr std::int64_t kLogRowLimit = 5000;

// Exactly "audit", "activity", "weddings" or "deliveries"; any other text fails with
// "Bilinmeyen rapor türü: <text>".
[[nodiscard]] Result<ReportType> parse_report_type(std::string_view text);

struct ReportRows {
  ReportType type = ReportType::audit;
  std::string workspace_preset;  // the setting, for the PDF's words
  std::vector<records::AuditEntry> audit;
  std::vector<records::ActivityEntry> activity;
  // "weddings": every wedding; "deliveries": every wedding, for the label map.
  std::vector<records::Wedding> weddings;
  std::vector<records::Delivery> deliveries;

  // The number of records of the report (the table's rows).
  [[nodiscard]] std::uint64_t record_count() const;
};

// Reads what the report of `type` shows (the caller holds the database lock).
[[nodiscard]] Result<ReportRows> read_report_rows(db::Connection& conn, ReportType type);
// The same for a report named by its type text, under one hold of the database lock,
// which is let go before returning.
[[nodiscard]] Result<ReportRows> read_report_rows(db::DbHandle& db, std::string_view report_type);

using WeddingLabelMap = std::unordered_map<std::string, std::string>;

// Wedding id to couple_text, for every wedding given.
[[nodiscard]] WeddingLabelMap build_wedding_label_map(const std::vector<records::Wedding>& weddings);

// The label of a delivery's wedding, or its wedding id when the wedding is gone.
[[nodiscard]] const std::string& wedding_label_of(const WeddingLabelMap& map, const records::Delivery& delivery);

}  // namespace velmora::reports
