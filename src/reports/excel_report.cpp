/*
 * Turns the rows of one report into a workbook with a single sheet. Each of the four private
 * writers holds its column titles and a function from record to cells, and all of them run through
 * `write_sheet`, which creates the book, fills the table, sets the widths and saves.
 * `export_excel_report` reads the rows first and passes them to `write_excel_report`, which picks
 * the writer by report type. A failing step ends the export and its error goes back to the caller,
 * so `write_sheet` answers a row count only once the save has succeeded.
 */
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
  if (auto table = write_table(**book, **sheet, titles, rows, cells); !table) return std::unexpected(table.error());
  // The widths come after the rows because an auto-fit measures the cells the sheet already holds;
  // run earlier it would have nothing to measure.
  finish(**sheet);
  // The book is moved into the save, so neither `book` nor the sheet inside it may be touched
  // after this line.
  if (auto saved = save_workbook(std::move(*book)); !saved) return std::unexpected(saved.error());
  // Counts records without the header row; an empty `rows` takes the same path and answers 0.
  return rows.size();
}

// A fixed width for `col`, then the auto-fit (a wider fitted width wins).
std::function<void(Worksheet&)> widen_then_fit(std::uint16_t col, double width) {
  // Captures by value: `col` and `width` are parameters of a call that has already returned when
  // `write_sheet` runs the function.
  return [=](Worksheet& sheet) {
    (void)sheet.set_width(col, width);
    // The width set before acts as a minimum: with 48, a column whose text fits in 20 stays at 48,
    // and one that needs 60 gets 60.
    sheet.autofit();
  };
}

// The actor and the action pass through label lookups that return an unknown value as stored, so a
// new audit action shows its raw code in the sheet until it gets a label.
Result<std::uint64_t> write_audit_sheet(const std::vector<AuditEntry>& rows, const std::filesystem::path& dest) {
  // Titles and cells pair up by position, and the column number given to `widen_then_fit` counts
  // from 0: "Detay" is the seventh title, so its index is 6. Moving a column means changing the
  // titles, the cells and that index together.
  static constexpr std::array<std::string_view, 8> titles{"ID",       "Kim",       "İşlem", "Düğün",
                                                          "Düğün ID", "Kaynak ID", "Detay", "Tarih"};
  return write_sheet(dest, "KVKK Denetim", titles, rows,
                     [](const AuditEntry& a) {
                       return std::array<Cell, 8>{text_cell(a.id),
                                                  text_cell(actor_label(a.actor)),
                                                  text_cell(audit_action_label(a.action)),
                                                  optional_text_cell(a.wedding_label),
                                                  optional_text_cell(a.wedding_id),
                                                  optional_text_cell(a.resource_id),
                                                  wrapped_cell(a.details),
                                                  text_cell(a.created_at)};
                     },
                     widen_then_fit(6, 48));
}

Result<std::uint64_t> write_activity_sheet(const std::vector<ActivityEntry>& rows,
                                           const std::filesystem::path& dest) {
  // "Mesaj" is the sixth title, which is why the wide column below is number 5; it must stay in
  // line with the wrapped message cell.
  static constexpr std::array<std::string_view, 7> titles{"ID",   "Düğün", "Düğün ID", "Teslimat ID",
                                                          "Olay", "Mesaj", "Tarih"};
  return write_sheet(dest, "Aktivite", titles, rows,
                     [](const ActivityEntry& a) {
                       return std::array<Cell, 7>{text_cell(a.id),
                                                  optional_text_cell(a.wedding_label),
                                                  optional_text_cell(a.wedding_id),
                                                  optional_text_cell(a.delivery_id),
                                                  text_cell(activity_event_label(a.event_type)),
                                                  wrapped_cell(a.message),
                                                  text_cell(a.created_at)};
                     },
                     widen_then_fit(5, 48));
}

Result<std::uint64_t> write_weddings_sheet(const std::vector<Wedding>& rows, const std::filesystem::path& dest) {
  static constexpr std::array<std::string_view, 15> titles{
      "ID",      "Tarih", "Saat",  "Mekan",    "Salon", "Gelin",               "Damat",       "E-posta",
      "Telefon", "Durum", "Dosya", "Fotoğraf", "Video", "Toplam boyut (byte)", "Kayıt tarihi"};
  return write_sheet(dest, "Düğünler", titles, rows,
                     [](const Wedding& w) {
                       // The counts and the byte total are number cells, so they can be summed in
                       // the sheet. The size stays in plain bytes here, as its title says, while
                       // the deliveries sheet shows a formatted text.
                       return std::array<Cell, 15>{
                           text_cell(w.id),            text_cell(w.date),
                           optional_text_cell(w.time), text_cell(w.venue),
                           optional_text_cell(w.hall), optional_text_cell(w.bride_name),
                           optional_text_cell(w.groom_name), text_cell(w.email_primary),
                           text_cell(w.phone_primary), text_cell(wedding_status_label(w.status)),
                           number_cell(w.file_count), number_cell(w.photo_count),
                           number_cell(w.video_count), number_cell(w.total_size_bytes),
                           text_cell(w.created_at)};
                     },
                     [](Worksheet& sheet) { sheet.autofit(); });
}

// `weddings` adds no rows of its own; it serves only to find the wedding label of each delivery.
Result<std::uint64_t> write_deliveries_sheet(const std::vector<Delivery>& rows,
                                             const std::vector<Wedding>& weddings,
                                             const std::filesystem::path& dest) {
  static constexpr std::array<std::string_view, 10> titles{
      "Düğün",          "Kanal",     "Durum",      "Dosya sayısı",   "Boyut",
      "İndirme sayısı", "İndirildi", "Link bitiş", "E-posta durumu", "Gönderim tarihi"};
  // One width per title, by index. The array is static, so the width function at the end can read
  // it without capturing it.
  static constexpr std::array<double, 10> widths{30, 12, 24, 12, 12, 14, 10, 18, 16, 18};
  // Built once before the rows are written, so that a delivery looks its label up instead of
  // searching the wedding list again.
  const WeddingLabelMap labels = build_wedding_label_map(weddings);
  // The formed texts of each row live until the row is written.
  struct Formed {
    std::string size, expires, created;
  } formed;
  // Capturing by reference works because `write_sheet` calls the function before it returns, while
  // `labels` and `formed` are still in scope.
  return write_sheet(dest, "Teslimatlar", titles, rows,
                     [&](const Delivery& d) {
                       // The same three strings are overwritten for each delivery, so a cell that
                       // refers to them is good for the current row only. A missing `zip_size`
                       // becomes 0, which `format_size` shows as a dash.
                       formed = {format_size(d.zip_size.value_or(0)), format_timestamp(d.link_expires_at),
                                 format_timestamp(d.created_at)};
                       return std::array<Cell, 10>{text_cell(wedding_label_of(labels, d)),
                                                   text_cell(channel_label(d.channel)),
                                                   text_cell(delivery_status_label(d)),
                                                   number_cell(d.file_count),
                                                   text_cell(formed.size),
                                                   number_cell(d.download_count),
                                                   text_cell(d.downloaded_at ? "Evet" : "Hayır"),
                                                   text_cell(formed.expires),
                                                   text_cell(email_state_label(d)),
                                                   text_cell(formed.created)};
                     },
                     [](Worksheet& sheet) {
                       // Sets fixed widths with no auto-fit afterwards, so a long label does not
                       // widen its column.
                       for (std::uint16_t col = 0; col < widths.size(); ++col) (void)sheet.set_width(col, widths[col]);
                     });
}

}  // namespace

Result<std::uint64_t> write_excel_report(const ReportRows& rows, const std::filesystem::path& dest) {
  switch (rows.type) {
    case ReportType::audit: return write_audit_sheet(rows.audit, dest);
    case ReportType::activity: return write_activity_sheet(rows.activity, dest);
    case ReportType::weddings: return write_weddings_sheet(rows.weddings, dest);
    // The one case that needs two lists: `rows.weddings` must be filled along with
    // `rows.deliveries` for the labels to be found.
    case ReportType::deliveries: return write_deliveries_sheet(rows.deliveries, rows.weddings, dest);
  }
  // Reached only with a `ReportType` value outside the four cases; no workbook is created then.
  return 0;
}

Result<std::uint64_t> export_excel_report(db::DbHandle& db, std::string_view report_type,
                                          const std::filesystem::path& dest) {
  auto rows = read_report_rows(db, report_type);
  if (!rows) return std::unexpected(rows.error());
  return write_excel_report(*rows, dest);
}

}  // namespace velmora::reports
