// The pieces every PDF report is made of, so that all of them look alike: the document
// of the log and register reports, the framed title block, the numbered section
// heading, the bordered table, the box of an empty section, the closing notice and the
// page header.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "reports/pdf_document.hpp"

namespace velmora::reports::pdf {

// Text styles of the frame's elements.
inline constexpr TextStyle kBrandStyle{9, true, kAccentColour};
inline constexpr TextStyle kTitleStyle{22, true, kHeadingColour};
inline constexpr TextStyle kInfoStyle{8, false, kMutedColour};
inline constexpr TextStyle kHeaderCellStyle{9, true, kHeadingColour};
inline constexpr TextStyle kDataCellStyle{9, false};

// A4 landscape, margins 16 / 14 / 18 / 14, line spacing 1.2, no page header.
[[nodiscard]] Result<PdfDocument> new_pdf_document(std::string title);

// "Oluşturulma: 14.12.2026  |  0 kayıt" (two blanks on each side of the bar).
[[nodiscard]] std::string title_block_info(std::string_view date, std::uint64_t record_count);
// "<first>  |  <second>  |  s.<page>".
[[nodiscard]] std::string page_header_info(std::string_view first, std::string_view second, unsigned page);

// "VELMORA", the title and title_block_info of the local date, framed; then two blank
// lines.
void pdf_title_block(PdfDocument& doc, std::string_view title, std::uint64_t record_count,
                     const Clock& clock = system_clock());

// Two blank lines, "<number>  <title>", the rule line, one blank line.
void pdf_section_heading(PdfDocument& doc, std::string_view number, std::string_view title);

// One data cell with its own style.
struct StyledCell {
  std::string text;
  TextStyle style = kDataCellStyle;
};

// The status cell of a wedding: its label, bold, in the ready colour for "ready", the
// delivered colour for "delivered" and muted for any other stored status.
[[nodiscard]] StyledCell wedding_status_cell(std::string_view status);

// A bordered table (every cell lined, no line at a page break, the header once) with
// one row per data row, then a blank line. A row whose cell count differs from the
// weights is an internal error named `header_what` or `row_what`.
Status pdf_table(PdfDocument& doc, std::span<const std::string_view> headers, std::vector<unsigned> weights,
                 std::vector<std::vector<std::string>> rows);
Status pdf_styled_table(PdfDocument& doc, std::span<const std::string_view> headers, std::vector<unsigned> weights,
                        std::vector<std::vector<StyledCell>> rows, std::string_view header_what,
                        std::string_view row_what);

// The framed box shown in place of an empty table.
void pdf_empty_box(PdfDocument& doc, std::string_view text);

// Two blank lines and the framed, centred closing notice.
void pdf_report_notice(PdfDocument& doc);

// The rule line of `count` "─".
[[nodiscard]] ElementPtr rule_line(int count = 64);

// "Velmora" and "<first>  |  <second>  |  s.<page>", a blank line and the rule line.
[[nodiscard]] ElementPtr pdf_page_header(std::string_view first, std::string_view second, unsigned page);

}  // namespace velmora::reports::pdf
