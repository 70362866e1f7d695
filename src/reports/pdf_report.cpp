/*
 * Turns the rows of one report type into a finished PDF file. export_pdf_report reads the rows
 * from the database and passes them to write_pdf_report, which adds the title block, then a table
 * or the empty box, then the notice, and saves at the end. report_table picks the columns by type;
 * the audit and activity rows are plain strings, while weddings and deliveries are built as styled
 * cells. In each table the headers, weights and row cells must agree in number and order, since a
 * wrong count makes the export fail.
 */
#include "reports/pdf_report.hpp"

#include <array>

#include "reports/labels.hpp"
#include "reports/pdf_frame.hpp"
#include "reports/report_text.hpp"
#include "texts/vocabulary.hpp"

namespace velmora::reports {

namespace {

using pdf::StyledCell;

// Only a missing value becomes the dash; a text that is present, even an empty one, goes through
// truncate_text.
std::string or_dash(const std::optional<std::string>& text, std::size_t cut) {
  return text ? truncate_text(*text, cut) : std::string(kDash);
}

// Only the weddings title depends on the workspace's vocabulary. A value outside the enum gives an
// empty title.
std::string_view title_of(ReportType type, const texts::ReportVocabulary& words) {
  switch (type) {
    case ReportType::audit: return "KVKK Denetim";
    case ReportType::activity: return "Aktivite Günlüğü";
    case ReportType::weddings: return words.list_title;
    case ReportType::deliveries: return "Teslimatlar";
  }
  return {};
}

StyledCell plain(std::string text) { return {std::move(text)}; }

// Cells are pushed in the order of `headers`. Long texts are cut before layout to keep rows short;
// what is still too wide for its column wraps.
Status weddings_table(pdf::PdfDocument& doc, const std::vector<records::Wedding>& weddings) {
  static constexpr std::array<std::string_view, 6> headers{"Mekan", "Tarih", "Çift", "E-posta", "Durum", "Foto"};
  std::vector<std::vector<StyledCell>> rows;
  rows.reserve(weddings.size());
  for (const records::Wedding& w : weddings) {
    std::vector<StyledCell> row;
    row.reserve(headers.size());
    row.push_back(plain(truncate_text(w.venue, 28)));
    row.push_back(plain(format_date_dmy(w.date)));
    row.push_back(plain(truncate_text(couple_text(w), 22)));
    row.push_back(plain(truncate_text(w.email_primary, 30)));
    // The one cell with a style of its own, coloured by the stored status.
    row.push_back(pdf::wedding_status_cell(w.status));
    // A missing photo count is shown as 0, the same as a stored 0.
    row.push_back(plain(std::to_string(w.photo_count.value_or(0))));
    rows.push_back(std::move(row));
  }
  // Shares of the width, one per column: they add up to 15, so the e-mail column gets 4/15 and the
  // photo count 1/15.
  return pdf::pdf_styled_table(doc, headers, {3, 2, 3, 4, 2, 1}, std::move(rows), "düğün başlığı", "düğün satırı");
}

Status deliveries_table(pdf::PdfDocument& doc, const ReportRows& data) {
  static constexpr std::array<std::string_view, 6> headers{"Düğün", "Kanal", "Durum", "Boyut", "İndirme", "Gönderim"};
  // Built once for the whole table. The labels come from `data.weddings`, so a deliveries report
  // needs that list as well as its deliveries.
  const WeddingLabelMap labels = build_wedding_label_map(data.weddings);
  std::vector<std::vector<StyledCell>> rows;
  rows.reserve(data.deliveries.size());
  for (const records::Delivery& d : data.deliveries) {
    std::vector<StyledCell> row;
    row.reserve(headers.size());
    row.push_back(plain(truncate_text(wedding_label_of(labels, d), 24)));
    row.push_back(plain(std::string(channel_label(d.channel))));
    row.push_back(plain(truncate_text(delivery_status_label(d), 22)));
    // A missing size or download count is treated as 0.
    row.push_back(plain(format_size(d.zip_size.value_or(0))));
    row.push_back(plain(std::to_string(d.download_count.value_or(0))));
    row.push_back(plain(format_timestamp(d.created_at)));
    rows.push_back(std::move(row));
  }
  return pdf::pdf_styled_table(doc, headers, {3, 2, 2, 1, 1, 2}, std::move(rows), "teslimat başlığı",
                               "teslimat satırı");
}

Status report_table(pdf::PdfDocument& doc, const ReportRows& data, const texts::ReportVocabulary& words) {
  switch (data.type) {
    case ReportType::audit: {
      // Not a static constant as in the other tables, because one title comes from the vocabulary
      // at run time. The local array may end with this call, since the table copies the header
      // texts.
      const std::array<std::string_view, 5> headers{"Tarih", "Kim", "İşlem", words.item_column_title, "Detay"};
      return pdf::pdf_table(doc, headers, {2, 2, 3, 2, 4}, build_audit_pdf_rows(data.audit));
    }
    case ReportType::activity: {
      const std::array<std::string_view, 4> headers{"Tarih", "Olay", words.item_column_title, "Mesaj"};
      return pdf::pdf_table(doc, headers, {2, 2, 2, 6}, build_activity_pdf_rows(data.activity));
    }
    case ReportType::weddings: return weddings_table(doc, data.weddings);
    case ReportType::deliveries: return deliveries_table(doc, data);
  }
  // Reached only for a value outside the enum: no table is added and the call still succeeds.
  return {};
}

}  // namespace

// Five cells per entry, matching the five headers and weights in report_table; a column added here
// has to be added there too. A missing wedding label becomes the dash.
std::vector<std::vector<std::string>> build_audit_pdf_rows(const std::vector<records::AuditEntry>& entries) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(entries.size());
  for (const records::AuditEntry& a : entries)
    rows.push_back({format_timestamp(a.created_at), std::string(actor_label(a.actor)),
                    truncate_text(audit_action_label(a.action), 24), or_dash(a.wedding_label, 20),
                    truncate_text(a.details, 40)});
  return rows;
}

// Four cells per entry, again tied to report_table. The message has the largest weight there, 6 of
// 12, and the longest cut, 48.
std::vector<std::vector<std::string>> build_activity_pdf_rows(const std::vector<records::ActivityEntry>& entries) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(entries.size());
  for (const records::ActivityEntry& a : entries)
    rows.push_back({format_timestamp(a.created_at), std::string(activity_event_label(a.event_type)),
                    or_dash(a.wedding_label, 20), truncate_text(a.message, 48)});
  return rows;
}

// Saving comes last, so an error in the fonts or the table returns before `dest` is passed on for
// writing. The returned count is the one printed in the title block.
Result<std::uint64_t> write_pdf_report(const ReportRows& rows, const std::filesystem::path& dest,
                                       const Clock& clock) {
  const texts::ReportVocabulary& words = texts::report_vocabulary(rows.workspace_preset);
  const std::string_view title = title_of(rows.type, words);
  auto doc = pdf::new_pdf_document(std::string(title));
  if (!doc) return std::unexpected(doc.error());
  const std::uint64_t count = rows.record_count();
  pdf::pdf_title_block(*doc, title, count, clock);
  // Without records there is no table, not even its header; the box takes its place and the file
  // is still written, with 0 as the result.
  if (count == 0) {
    pdf::pdf_empty_box(*doc, "Kayıt bulunmuyor.");
  } else if (auto table = report_table(*doc, rows, words); !table) {
    return std::unexpected(table.error());
  }
  pdf::pdf_report_notice(*doc);
  if (auto saved = pdf::save_pdf_document(*doc, dest); !saved) return std::unexpected(saved.error());
  return count;
}

// A failed read is returned as it is, before a document is started.
Result<std::uint64_t> export_pdf_report(db::DbHandle& db, std::string_view report_type,
                                        const std::filesystem::path& dest, const Clock& clock) {
  auto rows = read_report_rows(db, report_type);
  if (!rows) return std::unexpected(rows.error());
  return write_pdf_report(*rows, dest, clock);
}

}  // namespace velmora::reports
