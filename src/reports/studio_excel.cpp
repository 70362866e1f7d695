// The studio period workbook: "Özet", the period's weddings, "Teslimatlar", "Aktivite".
#include <fmt/format.h>

#include <array>
#include <system_error>

#include "reports/labels.hpp"
#include "reports/report_text.hpp"
#include "reports/studio_report.hpp"
#include "reports/xlsx_book.hpp"

namespace velmora::reports {

namespace {

Status write_summary(Workbook& book, const StudioPeriod& p) {
  auto sheet = book.add_worksheet("Özet");
  if (!sheet) return std::unexpected(sheet.error());
  Worksheet& s = **sheet;
  lxw_format* bold = book.header_format();
  const auto line = [&](std::uint32_t row, std::string_view label, lxw_format* format) {
    return s.write_text(row, 0, label, format);
  };
  const auto figure = [&](std::uint32_t row, std::string_view label, std::string_view value) -> Status {
    if (auto written = line(row, label, bold); !written) return written;
    return s.write_text(row, 1, value);
  };
  const std::array<std::pair<std::string_view, std::string>, 8> figures{{
      {"Bekleyen müşteri mesajı", fmt::format("{}", p.stats.pending_messages)},
      {p.words->ready_label, fmt::format("{}", p.stats.ready_weddings)},
      {"Bugün tamamlanan teslimat", fmt::format("{}", p.stats.delivered_today)},
      {"Toplam depolama (GB)", fmt::format("{:.2f}", p.stats.total_size_gb)},
      {"Müşteri linki", std::string(p.link_state())},
      {p.words->period_label, p.wedding_figures()},
      {"Dönemdeki teslimat", p.delivery_figures()},
      {"Toplam fotoğraf (dönem)", fmt::format("{}", p.photo_sum())},
  }};
  Status written = line(0, "Velmora Stüdyo Raporu", bold);
  if (written) written = line(1, fmt::format("Dönem: son {} ay", p.months), nullptr);
  if (written) written = line(2, fmt::format("Oluşturulma: {}", format_dmy(p.today)), nullptr);
  for (std::uint32_t i = 0; written && i < figures.size(); ++i)
    written = figure(4 + i, figures[i].first, figures[i].second);
  if (!written) return written;
  (void)s.set_width(0, 28);
  (void)s.set_width(1, 36);
  return {};
}

Status write_weddings(Workbook& book, const StudioPeriod& p) {
  auto sheet = book.add_worksheet(p.words->items_title);
  if (!sheet) return std::unexpected(sheet.error());
  Worksheet& s = **sheet;
  static constexpr std::array<std::string_view, 6> titles{"Tarih", "Mekan", "Çift", "E-posta", "Durum", "Fotoğraf"};
  Status written = write_header_row(s, titles, book.header_format());
  std::uint32_t row = 1;
  for (auto w = p.weddings.begin(); written && w != p.weddings.end(); ++w, ++row) {
    written = s.write_text(row, 0, w->date);
    if (written) written = s.write_text(row, 1, w->venue);
    if (written) written = s.write_text(row, 2, couple_text(*w));
    if (written) written = s.write_text(row, 3, w->email_primary);
    if (written) written = s.write_text(row, 4, wedding_status_label(w->status));
    if (written) written = s.write_number(row, 5, static_cast<double>(w->photo_count.value_or(0)));
  }
  if (!written) return written;
  s.autofit();
  return {};
}

Status write_deliveries(Workbook& book, const StudioPeriod& p) {
  auto sheet = book.add_worksheet("Teslimatlar");
  if (!sheet) return std::unexpected(sheet.error());
  Worksheet& s = **sheet;
  const std::array<std::string_view, 6> titles{p.words->item_column_title, "Kanal", "Durum", "Boyut", "İndirme",
                                               "Gönderim tarihi"};
  Status written = write_header_row(s, titles, book.header_format());
  std::uint32_t row = 1;
  for (auto d = p.deliveries.begin(); written && d != p.deliveries.end(); ++d, ++row) {
    written = s.write_text(row, 0, wedding_label_of(p.wedding_labels, *d));
    if (written) written = s.write_text(row, 1, channel_label(d->channel));
    if (written) written = s.write_text(row, 2, delivery_status_label(*d));
    if (written) written = s.write_text(row, 3, format_size(d->zip_size.value_or(0)));
    if (written) written = s.write_number(row, 4, static_cast<double>(d->download_count.value_or(0)));
    if (written) written = s.write_text(row, 5, format_timestamp(d->created_at));
  }
  if (!written) return written;
  s.autofit();
  return {};
}

Status write_activity(Workbook& book, const StudioPeriod& p) {
  auto sheet = book.add_worksheet("Aktivite");
  if (!sheet) return std::unexpected(sheet.error());
  Worksheet& s = **sheet;
  const std::array<std::string_view, 4> titles{"Tarih", "Olay", p.words->item_column_title, "Mesaj"};
  Status written = write_header_row(s, titles, book.header_format());
  std::uint32_t row = 1;
  for (auto a = p.activity.begin(); written && a != p.activity.end(); ++a, ++row) {
    written = s.write_text(row, 0, format_timestamp(a->created_at));
    if (written) written = s.write_text(row, 1, activity_event_label(a->event_type));
    if (written) written = s.write_text(row, 2, a->wedding_label.value_or(""));
    if (written) written = s.write_text(row, 3, a->message, book.wrap_format());
  }
  if (!written) return written;
  (void)s.set_width(3, 48);
  s.autofit();
  return {};
}

}  // namespace

Result<StudioReportResult> build_studio_report_excel(const AppState& state, std::uint32_t months,
                                                     const Clock& clock) {
  auto period = gather_studio_period(state, months, clock);
  if (!period) return std::unexpected(period.error());
  auto path = new_studio_report_file(clock, ".xlsx");
  if (!path) return std::unexpected(path.error());
  // The reserved empty file goes again when the workbook cannot be saved.
  const auto failed = [&](Error error) {
    std::error_code ec;
    std::filesystem::remove(*path, ec);
    return std::unexpected(std::move(error));
  };
  auto book = Workbook::create(*path);
  if (!book) return failed(book.error());
  for (auto sheet : {write_summary, write_weddings, write_deliveries, write_activity})
    if (auto written = sheet(**book, *period); !written) return failed(written.error());
  if (auto saved = save_workbook(std::move(*book)); !saved) return failed(saved.error());
  return StudioReportResult{*path, period->weddings.size(), period->deliveries.size(), period->months};
}

}  // namespace velmora::reports
