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

// Fills the first sheet: three heading lines in rows 0 to 2, an empty row 3, then the eight
// figures in rows 4 to 11 with the label in column 0 and the value in column 1. The numbers are
// written as formatted text, not as number cells.
Status write_summary(Workbook& book, const StudioPeriod& p) {
  auto sheet = book.add_worksheet("Özet");
  if (!sheet) return std::unexpected(sheet.error());
  Worksheet& s = **sheet;
  lxw_format* bold = book.header_format();
  const auto line = [&](std::uint32_t row, std::string_view label, lxw_format* format) {
    return s.write_text(row, 0, label, format);
  };
  // The label goes first and its failure is returned at once, so no value is written without its
  // label.
  const auto figure = [&](std::uint32_t row, std::string_view label, std::string_view value) -> Status {
    if (auto written = line(row, label, bold); !written) return written;
    return s.write_text(row, 1, value);
  };
  // The values are owned strings, because views of the fmt::format results would dangle once this
  // statement ends; the labels can be views, as they are literals or belong to the vocabulary.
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
  // Each step runs only if the ones before it succeeded, so `written` ends up with the first
  // failure and nothing is written after it.
  Status written = line(0, "Velmora Stüdyo Raporu", bold);
  if (written) written = line(1, fmt::format("Dönem: son {} ay", p.months), nullptr);
  if (written) written = line(2, fmt::format("Oluşturulma: {}", format_dmy(p.today)), nullptr);
  for (std::uint32_t i = 0; written && i < figures.size(); ++i)
    written = figure(4 + i, figures[i].first, figures[i].second);
  // A failed text ends the sheet here, while the column widths set below are mere appearance and
  // their results are dropped.
  if (!written) return written;
  (void)s.set_width(0, 28);
  (void)s.set_width(1, 36);
  return {};
}

// Writes the weddings of the period without a row limit, in the order gather_studio_period gave
// them, latest date first.
Status write_weddings(Workbook& book, const StudioPeriod& p) {
  auto sheet = book.add_worksheet(p.words->items_title);
  if (!sheet) return std::unexpected(sheet.error());
  static constexpr std::array<std::string_view, 6> titles{"Tarih", "Mekan", "Çift", "E-posta", "Durum", "Fotoğraf"};
  std::string couple;  // lives until its row is written
  Status written = write_table(book, **sheet, titles, p.weddings, [&](const records::Wedding& w) {
    couple = couple_text(w);
    return std::array<Cell, 6>{text_cell(w.date),
                               text_cell(w.venue),
                               text_cell(couple),
                               text_cell(w.email_primary),
                               text_cell(wedding_status_label(w.status)),
                               number_cell(w.photo_count)};
  });
  if (!written) return written;
  (*sheet)->autofit();
  return {};
}

// Writes all deliveries of the period, where the PDF stops at kDeliveryRows; the note under the
// PDF table sends its reader to this list.
Status write_deliveries(Workbook& book, const StudioPeriod& p) {
  auto sheet = book.add_worksheet("Teslimatlar");
  if (!sheet) return std::unexpected(sheet.error());
  // Not static like the titles of the weddings sheet, because the first title comes from the
  // vocabulary of the period at hand.
  const std::array<std::string_view, 6> titles{p.words->item_column_title, "Kanal", "Durum", "Boyut", "İndirme",
                                               "Gönderim tarihi"};
  struct {
    std::string size, created;
  } formed;  // the row's formed texts, until it is written
  Status written = write_table(book, **sheet, titles, p.deliveries, [&](const records::Delivery& d) {
    // Overwrites the texts of the row before. A delivery without a recorded size is formatted as
    // size 0.
    formed = {format_size(d.zip_size.value_or(0)), format_timestamp(d.created_at)};
    // The label is a reference into the label map or the delivery, both of which outlive the row,
    // so it needs no holder of its own.
    return std::array<Cell, 6>{text_cell(wedding_label_of(p.wedding_labels, d)),
                               text_cell(channel_label(d.channel)),
                               text_cell(delivery_status_label(d)),
                               text_cell(formed.size),
                               number_cell(d.download_count),
                               text_cell(formed.created)};
  });
  if (!written) return written;
  (*sheet)->autofit();
  return {};
}

// Writes the activity entries of the period with their full message in a wrapped cell, where the
// PDF cuts it to 52 characters. The wedding label of an entry may be absent, hence the optional
// cell.
Status write_activity(Workbook& book, const StudioPeriod& p) {
  auto sheet = book.add_worksheet("Aktivite");
  if (!sheet) return std::unexpected(sheet.error());
  const std::array<std::string_view, 4> titles{"Tarih", "Olay", p.words->item_column_title, "Mesaj"};
  std::string created;  // lives until its row is written
  Status written = write_table(book, **sheet, titles, p.activity, [&](const records::ActivityEntry& a) {
    created = format_timestamp(a.created_at);
    return std::array<Cell, 4>{text_cell(created), text_cell(activity_event_label(a.event_type)),
                               optional_text_cell(a.wedding_label), wrapped_cell(a.message)};
  });
  if (!written) return written;
  (void)(*sheet)->set_width(3, 48);
  (*sheet)->autofit();
  return {};
}

}  // namespace

// Gathers the data before it reserves a file, so a failed read leaves nothing in the reports
// folder. From the reservation on, each failure goes through `failed`, which removes the file and
// returns the error.
Result<StudioReportResult> build_studio_report_excel(const AppState& state, std::uint32_t months,
                                                     const Clock& clock) {
  auto period = gather_studio_period(state, months, clock);
  if (!period) return std::unexpected(period.error());
  auto path = new_studio_report_file(clock, ".xlsx");
  if (!path) return std::unexpected(path.error());
  // The reserved empty file goes again when the workbook cannot be saved.
  const auto failed = [&](Error error) {
    std::error_code ec;
    // With an error_code a failed removal does not throw, and its outcome is ignored so that the
    // caller gets the error that stopped the report.
    std::filesystem::remove(*path, ec);
    return std::unexpected(std::move(error));
  };
  auto book = Workbook::create(*path);
  if (!book) return failed(book.error());
  // The order of this list is the order in which the sheets are added to the workbook. The four
  // functions share one signature, so one loop can run them and stop at the first failure.
  for (auto sheet : {write_summary, write_weddings, write_deliveries, write_activity})
    if (auto written = sheet(**book, *period); !written) return failed(written.error());
  if (auto saved = save_workbook(std::move(*book)); !saved) return failed(saved.error());
  // The months returned are the clamped ones, so a request for 40 reports 24.
  return StudioReportResult{*path, period->weddings.size(), period->deliveries.size(), period->months};
}

}  // namespace velmora::reports
