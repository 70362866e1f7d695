// What the studio period reports (PDF and Excel) show: the dashboard figures of the
// moment, whether the customer link works, and the weddings, deliveries and activity of
// the last months, read under the database lock and then handed over without it. Also
// the result the assistant receives and the report's file in the reports folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.hpp"
#include "core/clock.hpp"
#include "core/result.hpp"
#include "records/command_results.hpp"
#include "records/stored_rows.hpp"
#include "records/weddings.hpp"
#include "reports/report_data.hpp"
#include "texts/vocabulary.hpp"

namespace velmora::reports {

struct StudioReportResult {
  std::filesystem::path path;
  std::uint64_t wedding_count = 0;
  std::uint64_t delivery_count = 0;
  std::uint32_t months = 0;  // the period length used, 1 to 24
};

struct StudioPeriod {
  std::uint32_t months = 1;
  records::DashboardStats stats;
  bool link_ready = false;
  std::string photographer_name;
  const texts::ReportVocabulary* words = nullptr;
  std::chrono::year_month_day start;
  std::chrono::year_month_day today;
  std::vector<records::Wedding> weddings;      // of the period, newest date first
  std::vector<records::Delivery> deliveries;   // of the period, newest first
  std::vector<records::ActivityEntry> activity;  // of the period, newest first
  WeddingLabelMap wedding_labels;              // every wedding

  // Of the period's weddings: status exactly "ready", "delivered", "pending"; photo sum.
  [[nodiscard]] std::uint64_t weddings_with_status(std::string_view status) const;
  [[nodiscard]] std::int64_t photo_sum() const;
  [[nodiscard]] std::uint64_t sent_deliveries() const;
  // "{} hazır / {} teslim / {} bekleyen" and "{} gönderildi / {} kayıt".
  [[nodiscard]] std::string wedding_figures() const;
  [[nodiscard]] std::string delivery_figures() const;
  [[nodiscard]] std::string_view link_state() const { return link_ready ? "Aktif" : "Kapalı"; }
  // "Dönem: 28.02.2025  -  31.03.2025" and "Kapsam: Son 1 ay  |  Oluşturulma: 31.03.2025".
  [[nodiscard]] std::string period_line() const;
  [[nodiscard]] std::string scope_line() const;
};

// The activity entries read for a period (the newest 500).
inline constexpr std::int64_t kPeriodActivityLimit = 500;

// 0 becomes 1, more than 24 becomes 24.
[[nodiscard]] std::uint32_t clamp_months(std::uint32_t months);

// Gathers the period: the dashboard figures and the tunnel status first (each under its
// own lock), then the rows under the database lock, which is let go before returning.
// Every delivery of the period counts, not only the newest 200.
[[nodiscard]] Result<StudioPeriod> gather_studio_period(const AppState& state, std::uint32_t months,
                                                        const Clock& clock);

// A new file "velmora-rapor-<local %Y-%m-%d-%H%M><extension>" in the reports folder
// ("-2", "-3", ... when the name is taken), created empty.
[[nodiscard]] Result<std::filesystem::path> new_studio_report_file(const Clock& clock, std::string_view extension);

}  // namespace velmora::reports
