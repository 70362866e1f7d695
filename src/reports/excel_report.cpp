#include "reports/excel_report.hpp"

#include <array>
#include <functional>

#include "reports/labels.hpp"
#include "reports/xlsx_book.hpp"

namespace velmora::reports {

namespace {

using records::ActivityEntry;
using records::AuditEntry;
using records::Delivery;
using records::Wedding;

// One cell of a row: a text (with or without wrapping) or a whole number.
struct Cell {
  std::string_view text;
  std::optional<std::int64_t> number{};
  bool wrap = false;
};

Cell text(std::string_view t) { return {t}; }
Cell optional_text(const std::optional<std::string>& t) { return {t ? std::string_view(*t) : std::string_view()}; }
Cell wrapped(std::string_view t) { return {t, std::nullopt, true}; }
Cell number(const std::optional<std::int64_t>& n) { return {{}, n.value_or(0)}; }

Status write_row(const Workbook& book, Worksheet& sheet, std::uint32_t row, std::span<const Cell> cells) {
  for (std::size_t col = 0; col < cells.size(); ++col) {
    const Cell& c = cells[col];
    const auto column = static_cast<std::uint16_t>(col);
    Status written = c.number ? sheet.write_number(row, column, static_cast<double>(*c.number))
                              : sheet.write_text(row, column, c.text, c.wrap ? book.wrap_format() : nullptr);
    if (!written) return written;
  }
  return {};
}

// A one-sheet workbook: the header, one row per record through `cells`, then `finish`
// (widths), then saved.
template <class Row, std::size_t N, class Cells>
Result<std::uint64_t> write_sheet(const std::filesystem::path& dest, std::string_view name,
                                  const std::array<std::string_view, N>& titles, const std::vector<Row>& rows,
                                  Cells cells, const std::function<void(Worksheet&)>& finish) {
  auto book = Workbook::create(dest);
  if (!book) return std::unexpected(book.error());
  auto sheet = (*book)->add_worksheet(name);
  if (!sheet) return std::unexpected(sheet.error());
  if (auto header = write_header_row(**sheet, titles, (*book)->header_format()); !header)
    return std::unexpected(header.error());
  std::uint32_t r = 1;
  for (const Row& row : rows) {
    const std::array<Cell, N> values = cells(row);
    if (auto written = write_row(**book, **sheet, r++, values); !written) return std::unexpected(written.error());
  }
  finish(**sheet);
  if (auto saved = save_workbook(std::move(*book)); !saved) return std::unexpected(saved.error());
  return rows.size();
}

// A fixed width for `col`, then the auto-fit (a wider fitted width wins).
std::function<void(Worksheet&)> widen_then_fit(std::uint16_t col, double width) {
  return [=](Worksheet& sheet) {
    (void)sheet.set_width(col, width);
    sheet.autofit();
  };
}

Result<std::uint64_t> write_audit_sheet(const std::vector<AuditEntry>& rows, const std::filesystem::path& dest) {
  static constexpr std::array<std::string_view, 8> titles{"ID",       "Kim",       "İşlem", "Düğün",
                                                          "Düğün ID", "Kaynak ID", "Detay", "Tarih"};
  return write_sheet(dest, "KVKK Denetim", titles, rows,
                     [](const AuditEntry& a) {
                       return std::array<Cell, 8>{text(a.id), text(actor_label(a.actor)),
                                                  text(audit_action_label(a.action)), optional_text(a.wedding_label),
                                                  optional_text(a.wedding_id), optional_text(a.resource_id), wrapped(a.details),
                                                  text(a.created_at)};
                     },
                     widen_then_fit(6, 48));
}

Result<std::uint64_t> write_activity_sheet(const std::vector<ActivityEntry>& rows,
                                           const std::filesystem::path& dest) {
  static constexpr std::array<std::string_view, 7> titles{"ID",   "Düğün", "Düğün ID", "Teslimat ID",
                                                          "Olay", "Mesaj", "Tarih"};
  return write_sheet(dest, "Aktivite", titles, rows,
                     [](const ActivityEntry& a) {
                       return std::array<Cell, 7>{text(a.id),          optional_text(a.wedding_label),
                                                  optional_text(a.wedding_id),  optional_text(a.delivery_id),
                                                  text(activity_event_label(a.event_type)),
                                                  wrapped(a.message), text(a.created_at)};
                     },
                     widen_then_fit(5, 48));
}

Result<std::uint64_t> write_weddings_sheet(const std::vector<Wedding>& rows, const std::filesystem::path& dest) {
  static constexpr std::array<std::string_view, 15> titles{
      "ID",      "Tarih", "Saat",  "Mekan",    "Salon", "Gelin",               "Damat",       "E-posta",
      "Telefon", "Durum", "Dosya", "Fotoğraf", "Video", "Toplam boyut (byte)", "Kayıt tarihi"};
  return write_sheet(dest, "Düğünler", titles, rows,
                     [](const Wedding& w) {
                       return std::array<Cell, 15>{
                           text(w.id),          text(w.date),          optional_text(w.time),
                           text(w.venue),       optional_text(w.hall),          optional_text(w.bride_name),
                           optional_text(w.groom_name),  text(w.email_primary), text(w.phone_primary),
                           text(wedding_status_label(w.status)),       number(w.file_count),
                           number(w.photo_count), number(w.video_count), number(w.total_size_bytes),
                           text(w.created_at)};
                     },
                     [](Worksheet& sheet) { sheet.autofit(); });
}

Result<std::uint64_t> write_deliveries_sheet(const std::vector<Delivery>& rows,
                                             const std::vector<Wedding>& weddings,
                                             const std::filesystem::path& dest) {
  static constexpr std::array<std::string_view, 10> titles{
      "Düğün",          "Kanal",     "Durum",      "Dosya sayısı",   "Boyut",
      "İndirme sayısı", "İndirildi", "Link bitiş", "E-posta durumu", "Gönderim tarihi"};
  static constexpr std::array<double, 10> widths{30, 12, 24, 12, 12, 14, 10, 18, 16, 18};
  const WeddingLabelMap labels = build_wedding_label_map(weddings);
  // The formed texts of each row live until the row is written.
  struct Formed {
    std::string size, expires, created;
  } formed;
  return write_sheet(dest, "Teslimatlar", titles, rows,
                     [&](const Delivery& d) {
                       formed = {format_size(d.zip_size.value_or(0)), format_timestamp(d.link_expires_at),
                                 format_timestamp(d.created_at)};
                       return std::array<Cell, 10>{text(wedding_label_of(labels, d)),
                                                   text(channel_label(d.channel)),
                                                   text(delivery_status_label(d)),
                                                   number(d.file_count),
                                                   text(formed.size),
                                                   number(d.download_count),
                                                   text(d.downloaded_at ? "Evet" : "Hayır"),
                                                   text(formed.expires),
                                                   text(email_state_label(d)),
                                                   text(formed.created)};
                     },
                     [](Worksheet& sheet) {
                       for (std::uint16_t col = 0; col < widths.size(); ++col) (void)sheet.set_width(col, widths[col]);
                     });
}

}  // namespace

Result<std::uint64_t> write_excel_report(const ReportRows& rows, const std::filesystem::path& dest) {
  switch (rows.type) {
    case ReportType::audit: return write_audit_sheet(rows.audit, dest);
    case ReportType::activity: return write_activity_sheet(rows.activity, dest);
    case ReportType::weddings: return write_weddings_sheet(rows.weddings, dest);
    case ReportType::deliveries: return write_deliveries_sheet(rows.deliveries, rows.weddings, dest);
  }
  return 0;
}

Result<std::uint64_t> export_excel_report(db::DbHandle& db, std::string_view report_type,
                                          const std::filesystem::path& dest) {
  auto rows = read_report_rows(db, report_type);
  if (!rows) return std::unexpected(rows.error());
  return write_excel_report(*rows, dest);
}

}  // namespace velmora::reports
