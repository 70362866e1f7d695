// The studio period PDF report: the title box, four figure cards and four numbered
// sections (summary, weddings, deliveries, latest activity), A4 portrait with a page
// header on every page.
#include <fmt/format.h>

#include <array>
#include <system_error>

#include "reports/labels.hpp"
#include "reports/pdf_frame.hpp"
#include "reports/report_text.hpp"
#include "reports/studio_report.hpp"
#include "core/utf8.hpp"

namespace velmora::reports {

namespace {

using namespace pdf;

// The deliveries table keeps its first 35 rows; the activity section its newest 25.
constexpr std::size_t kDeliveryRows = 35;
constexpr std::size_t kActivityRows = 25;

// A photographer name of nothing but white space counts as missing and gives way to the
// vocabulary's studio title; any other name is used as stored, with its outer spaces.
std::string studio_name(const StudioPeriod& p) {
  return trim_white_space(p.photographer_name).empty() ? std::string(p.words->studio_title) : p.photographer_name;
}

// Stacks the lines in one framed box at the top of the document. The name is handed in, not worked
// out again, so the box, the document title and the page header show the same text.
void title_box(PdfDocument& doc, const StudioPeriod& p, const std::string& name) {
  std::vector<ElementPtr> lines;
  lines.push_back(paragraph("VELMORA", kBrandStyle));
  lines.push_back(blank(1));
  lines.push_back(paragraph(name, kTitleStyle));
  lines.push_back(paragraph("Stüdyo Performans Raporu", {12, false, kMutedColour}));
  lines.push_back(blank(2));
  lines.push_back(rule_line(40));
  lines.push_back(blank(2));
  lines.push_back(paragraph(p.period_line(), {9, false}));
  lines.push_back(paragraph(p.scope_line(), {8, false, kMutedColour}));
  doc.push(framed(padded(vertical_list(std::move(lines)), {16, 14, 16, 14})));
  doc.push(blank(3));
}

// Lays the four cards out as the single row of a table with equal columns. The table's own cell
// lines are all off, because each card brings its own frame.
void figure_cards(PdfDocument& doc, const StudioPeriod& p) {
  auto table = std::make_unique<Table>(std::vector<unsigned>{1, 1, 1, 1}, CellLines{false, false, false});
  // These figures cover the period only. The delivery card counts those with status "sent", so it
  // can be lower than the number of deliveries in section 03.
  const std::array<std::pair<std::uint64_t, std::string_view>, 4> cards{{
      {p.weddings.size(), p.words->item_noun},
      {p.sent_deliveries(), "Teslimat"},
      {static_cast<std::uint64_t>(p.photo_sum()), "Fotoğraf"},
      {p.weddings_with_status("ready"), "Hazır"},
  }};
  std::vector<ElementPtr> row;
  for (const auto& [value, label] : cards) {
    std::vector<ElementPtr> card;
    card.push_back(paragraph(fmt::format("{}", value), {18, true, kHeadingColour}));
    card.push_back(paragraph(std::string(label), {8, false, kMutedColour}));
    row.push_back(framed(padded(vertical_list(std::move(card)), {10, 6, 10, 6})));
  }
  (void)table->add_row(std::move(row), "kart satırı");
  // The move hands the table to the document, so its row has to be added before this line.
  doc.push(std::move(table));
  doc.push(blank(2));
}

// Mixes two scopes: the figures from p.stats are computed without regard to the chosen months,
// while the last two rows are counted from the period's own records. The ready weddings here can
// therefore differ from the "Hazır" card above.
Status summary_section(PdfDocument& doc, const StudioPeriod& p) {
  pdf_section_heading(doc, "01", "Genel Özet");
  static constexpr std::array<std::string_view, 2> headers{"Gösterge", "Değer"};
  std::vector<std::vector<std::string>> rows{
      {"Bekleyen müşteri mesajı", fmt::format("{}", p.stats.pending_messages)},
      {std::string(p.words->ready_label), fmt::format("{}", p.stats.ready_weddings)},
      {"Bugün tamamlanan teslimat", fmt::format("{}", p.stats.delivered_today)},
      {"Toplam depolama", fmt::format("{:.2f} GB", p.stats.total_size_gb)},
      {"Müşteri linki", std::string(p.link_state())},
      {std::string(p.words->period_label), p.wedding_figures()},
      {"Dönemdeki teslimat", p.delivery_figures()},
  };
  return pdf_table(doc, headers, {2, 3}, std::move(rows));
}

// Lists the weddings of the period without a row limit, unlike the two sections after it. A period
// without weddings is no failure: a box with the vocabulary's text takes the place of the table.
Status weddings_section(PdfDocument& doc, const StudioPeriod& p) {
  pdf_section_heading(doc, "02", p.words->items_title);
  if (p.weddings.empty()) {
    pdf_empty_box(doc, p.words->empty_period_text);
    return {};
  }
  static constexpr std::array<std::string_view, 5> headers{"Mekan", "Tarih", "Çift", "Foto", "Durum"};
  std::vector<std::vector<StyledCell>> rows;
  rows.reserve(p.weddings.size());
  for (const records::Wedding& w : p.weddings) {
    // The limits of 28 and 24 characters include the "…" of a cut text. A wedding without a photo
    // count shows 0, in line with photo_sum, which adds 0 for it.
    rows.push_back({{truncate_text(w.venue, 28)},
                    {format_date_dmy(w.date)},
                    {truncate_text(couple_text(w), 24)},
                    {fmt::format("{}", w.photo_count.value_or(0))},
                    wedding_status_cell(w.status)});
  }
  return pdf_styled_table(doc, headers, {3, 2, 3, 1, 2}, std::move(rows), "düğün başlığı", "düğün satırı");
}

// Shows the latest deliveries and, when some are left out, a line with their number. An empty
// period gets a box instead of a table with headers alone.
Status deliveries_section(PdfDocument& doc, const StudioPeriod& p) {
  pdf_section_heading(doc, "03", "Teslimatlar");
  if (p.deliveries.empty()) {
    pdf_empty_box(doc, "Bu dönemde teslimat kaydı yok.");
    return {};
  }
  const std::array<std::string_view, 5> headers{p.words->item_column_title, "Gönderim", "Durum", "Boyut", "İndirme"};
  std::vector<std::vector<std::string>> rows;
  // The deliveries come sorted newest first, so stopping at the limit drops the oldest ones.
  for (std::size_t i = 0; i < p.deliveries.size() && i < kDeliveryRows; ++i) {
    const records::Delivery& d = p.deliveries[i];
    rows.push_back({truncate_text(wedding_label_of(p.wedding_labels, d), 22), format_timestamp(d.created_at),
                    std::string(delivery_status_label(d)), format_size(d.zip_size.value_or(0)),
                    fmt::format("{}", d.download_count.value_or(0))});
  }
  // A table that fails ends the section before the line about further deliveries is added.
  if (auto table = pdf_table(doc, headers, {3, 2, 2, 1, 1}, std::move(rows)); !table) return table;
  // With 40 deliveries the line says "+ 5 teslimat daha"; with exactly 35 there is no line.
  if (p.deliveries.size() > kDeliveryRows)
    doc.push(paragraph(fmt::format("+ {} teslimat daha (tam liste: Raporlar > Excel).", p.deliveries.size() - kDeliveryRows),
                       {8, false, kMutedColour}));
  return {};
}

// Keeps the first kActivityRows entries in the order they were read. Unlike the deliveries, the
// entries left out are not mentioned in the document.
Status activity_section(PdfDocument& doc, const StudioPeriod& p) {
  pdf_section_heading(doc, "04", "Son Aktiviteler");
  if (p.activity.empty()) {
    pdf_empty_box(doc, "Bu dönemde aktivite kaydı yok.");
    return {};
  }
  static constexpr std::array<std::string_view, 3> headers{"Tarih", "Olay", "Detay"};
  std::vector<std::vector<std::string>> rows;
  for (std::size_t i = 0; i < p.activity.size() && i < kActivityRows; ++i) {
    const records::ActivityEntry& a = p.activity[i];
    rows.push_back({format_timestamp(a.created_at), std::string(activity_event_label(a.event_type)),
                    truncate_text(a.message, 52)});
  }
  return pdf_table(doc, headers, {2, 2, 5}, std::move(rows));
}

}  // namespace

// Puts the content together before a file name is reserved, so failing data, fonts or sections
// leave no file behind and only a failed save has something to remove.
Result<StudioReportResult> build_studio_report_pdf(const AppState& state, std::uint32_t months, const Clock& clock) {
  auto period = gather_studio_period(state, months, clock);
  if (!period) return std::unexpected(period.error());
  const std::string name = studio_name(*period);
  const std::string date = format_dmy(period->today);

  auto fonts = load_pdf_fonts();
  if (!fonts) return std::unexpected(fonts.error());
  // The header function keeps its own copies of the name and the date, so it does not depend on
  // these local variables when the document calls it with a page number.
  PdfDocument doc(std::move(*fonts), fmt::format("{} - Stüdyo Raporu", name),
                  PageSetup{.width_mm = 210,
                            .height_mm = 297,
                            .margins = {20, 18, 24, 18},
                            .line_spacing = 1.25,
                            .header = [name, date](unsigned page) { return pdf_page_header(name, date, page); }});
  title_box(doc, *period, name);
  figure_cards(doc, *period);
  // The sections print their own numbers, "01" to "04", so a change of this order also needs a
  // change of the numbers inside them.
  for (auto section : {summary_section, weddings_section, deliveries_section, activity_section})
    if (auto built = section(doc, *period); !built) return std::unexpected(built.error());
  pdf_report_notice(doc);

  auto path = new_studio_report_file(clock, ".pdf");
  if (!path) return std::unexpected(path.error());
  // The document is saved to the path of the reserved empty file. When that fails the file is
  // removed, and an error of the removal is ignored in favour of the one from saving.
  if (auto saved = save_pdf_document(doc, *path); !saved) {
    std::error_code ec;
    std::filesystem::remove(*path, ec);
    return std::unexpected(saved.error());
  }
  // The delivery count is that of the whole period, not of the rows printed.
  return StudioReportResult{*path, period->weddings.size(), period->deliveries.size(), period->months};
}

}  // namespace velmora::reports
