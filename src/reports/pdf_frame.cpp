/*
 * Builds the shared parts of a report as trees of layout elements and appends them to a
 * PdfDocument in call order; nothing is drawn here. Text becomes a paragraph, which gets margins
 * and then a frame or a place in a table. pdf_table gives plain strings the default cell style and
 * hands over to pdf_styled_table, which assembles the table. Both return a Status, because a row
 * with the wrong number of cells is refused.
 */
#include "reports/pdf_frame.hpp"

#include <fmt/format.h>

#include "reports/labels.hpp"
#include "reports/report_text.hpp"

namespace velmora::reports::pdf {

namespace {

constexpr TextStyle kHeadingStyle{11, true, kHeadingColour};
constexpr TextStyle kEmptyBoxStyle{9, false};
constexpr TextStyle kNoticeStyle{8, false, kMutedColour, Align::center};
constexpr TextStyle kPageInfoStyle{8, false, kMutedColour, Align::right};
// Millimetres in the order top, right, bottom, left. A header cell gets 3 above and below its text
// where a data cell gets 2.
constexpr Margins kHeaderCellMargins{3, 4, 3, 4};
constexpr Margins kDataCellMargins{2, 4, 2, 4};
// For a table that only puts cells side by side: no inner, outer or continuation lines.
constexpr CellLines kNoLines{false, false, false};

// A count of zero or less gives an empty string.
std::string repeat(std::string_view piece, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += piece;
  return text;
}

ElementPtr cell(std::string text, TextStyle style, Margins margins) {
  return padded(paragraph(std::move(text), style), margins);
}

}  // namespace

std::string title_block_info(std::string_view date, std::uint64_t record_count) {
  return fmt::format("Oluşturulma: {}  |  {} kayıt", date, record_count);
}

std::string page_header_info(std::string_view first, std::string_view second, unsigned page) {
  return fmt::format("{}  |  {}  |  s.{}", first, second, page);
}

// The fonts are loaded first because the document takes them over; if that fails, the error is
// returned and no document is made.
Result<PdfDocument> new_pdf_document(std::string title) {
  auto fonts = load_pdf_fonts();
  if (!fonts) return std::unexpected(fonts.error());
  return PdfDocument(std::move(*fonts), std::move(title),
                     PageSetup{.width_mm = 297, .height_mm = 210, .margins = {16, 14, 18, 14}, .line_spacing = 1.2});
}

// The date is read through `clock`, so a caller with a fixed clock gets the same date in the block
// on every run.
void pdf_title_block(PdfDocument& doc, std::string_view title, std::uint64_t record_count, const Clock& clock) {
  std::vector<ElementPtr> lines;
  lines.push_back(paragraph("VELMORA", kBrandStyle));
  lines.push_back(blank(1));
  lines.push_back(paragraph(std::string(title), kTitleStyle));
  lines.push_back(paragraph(title_block_info(format_dmy(local_today(clock)), record_count), kInfoStyle));
  doc.push(framed(padded(vertical_list(std::move(lines)), {14, 12, 14, 12})));
  doc.push(blank(2));
}

void pdf_section_heading(PdfDocument& doc, std::string_view number, std::string_view title) {
  doc.push(blank(2));
  doc.push(paragraph(fmt::format("{}  {}", number, title), kHeadingStyle));
  doc.push(rule_line());
  doc.push(blank(1));
}

// The table reaches the document only after the header and every row were accepted, so an error
// leaves `doc` as it was. The header is simply the table's first row. With six weights, a header
// of five names fails under `header_what` before any data row is looked at.
Status pdf_styled_table(PdfDocument& doc, std::span<const std::string_view> headers, std::vector<unsigned> weights,
                        std::vector<std::vector<StyledCell>> rows, std::string_view header_what,
                        std::string_view row_what) {
  auto table = std::make_unique<Table>(std::move(weights), CellLines{true, true, false});
  std::vector<ElementPtr> header;
  for (std::string_view h : headers) header.push_back(cell(std::string(h), kHeaderCellStyle, kHeaderCellMargins));
  if (auto added = table->add_row(std::move(header), header_what); !added) return added;
  for (std::vector<StyledCell>& row : rows) {
    std::vector<ElementPtr> cells;
    cells.reserve(row.size());
    for (StyledCell& c : row) cells.push_back(cell(std::move(c.text), c.style, kDataCellMargins));
    if (auto added = table->add_row(std::move(cells), row_what); !added) return added;
  }
  doc.push(std::move(table));
  doc.push(blank(1));
  return {};
}

Status pdf_table(PdfDocument& doc, std::span<const std::string_view> headers, std::vector<unsigned> weights,
                 std::vector<std::vector<std::string>> rows) {
  std::vector<std::vector<StyledCell>> styled;
  styled.reserve(rows.size());
  for (std::vector<std::string>& row : rows) {
    std::vector<StyledCell> cells;
    cells.reserve(row.size());
    // The style is left out, so the default of StyledCell applies.
    for (std::string& text : row) cells.push_back({std::move(text)});
    styled.push_back(std::move(cells));
  }
  return pdf_styled_table(doc, headers, std::move(weights), std::move(styled), "tablo başlığı", "tablo satırı");
}

StyledCell wedding_status_cell(std::string_view status) {
  const Rgb colour = status == "ready" ? kReadyColour : status == "delivered" ? kDeliveredColour : kMutedColour;
  return {std::string(wedding_status_label(status)), {9, true, colour}};
}

void pdf_empty_box(PdfDocument& doc, std::string_view text) {
  doc.push(framed(padded(paragraph(std::string(text), kEmptyBoxStyle), {8, 8, 8, 8})));
}

void pdf_report_notice(PdfDocument& doc) {
  doc.push(blank(2));
  doc.push(framed(padded(paragraph("Bu rapor Velmora uygulamasındaki yerel veritabanı kayıtlarından otomatik "
                                   "üretilmiştir. Güncel veriler için uygulamadaki Dashboard ve Raporlar "
                                   "bölümünü kullanın.",
                                   kNoticeStyle),
                         {8, 10, 8, 10})));
}

// The rule is text, so its length follows from `count` and the font, not from the page width.
ElementPtr rule_line(int count) { return paragraph(repeat("\u2500", count), {7, false, kAccentColour}); }

ElementPtr pdf_page_header(std::string_view first, std::string_view second, unsigned page) {
  // Two equal columns, the brand at the left and the info aligned to the right edge. The row has
  // two cells for two weights, so add_row cannot refuse it and its Status is dropped.
  auto table = std::make_unique<Table>(std::vector<unsigned>{1, 1}, kNoLines);
  std::vector<ElementPtr> row;
  row.push_back(paragraph("Velmora", kBrandStyle));
  row.push_back(paragraph(page_header_info(first, second, page), kPageInfoStyle));
  (void)table->add_row(std::move(row), "sayfa başlığı");
  std::vector<ElementPtr> list;
  list.push_back(std::move(table));
  list.push_back(blank(1));
  list.push_back(rule_line());
  return padded(vertical_list(std::move(list)), {0, 0, 6, 0});
}

}  // namespace velmora::reports::pdf
