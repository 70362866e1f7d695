// The PDF flow over a page break: framed elements and table rows split across two areas,
// seen through the lines they draw.
#include <gtest/gtest.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include "reports/pdf_document.hpp"
#include "reports/pdf_layout.hpp"

namespace velmora::reports::pdf {
namespace {

using Segment = RenderContext::Segment;

class ReportLayout : public ::testing::Test {
 protected:
  ReportLayout() {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 600, 800);
    cr_ = cairo_create(surface_);
    pango_ = pango_font_map_create_context(fonts_->font_map());
    pango_cairo_update_context(cr_, pango_);
    ctx_.emplace(cr_, pango_, 1.2);
    ctx_->log_lines(&lines_);
  }
  ~ReportLayout() override {
    ctx_.reset();
    g_object_unref(pango_);
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }

  // Renders into an area of `height` points at the top of a page; the lines it drew.
  std::vector<Segment> page(Element& element, double height, Rendered* result = nullptr) {
    lines_.clear();
    const Rendered r = element.render(*ctx_, {10, 10, 200, height});
    if (result) *result = r;
    return lines_;
  }

  static ElementPtr text_lines(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += (i ? "\n" : "") + std::string("satır");
    return paragraph(text, {9, false});
  }

  static bool has_horizontal_at(const std::vector<Segment>& lines, double y) {
    for (const Segment& s : lines)
      if (s.y0 == s.y1 && std::abs(s.y0 - y) < 1e-6) return true;
    return false;
  }

  Result<PdfFonts> fonts_ = load_pdf_fonts();
  cairo_surface_t* surface_;
  cairo_t* cr_;
  PangoContext* pango_;
  std::optional<RenderContext> ctx_;
  std::vector<Segment> lines_;
};

TEST_F(ReportLayout, AFrameSplitByAPageBreakHasItsTopFirstAndItsBottomLast) {
  ASSERT_TRUE(fonts_) << fonts_.error().message;
  ElementPtr frame = framed(text_lines(20));
  Rendered first;
  const auto top_part = page(*frame, 100, &first);
  ASSERT_TRUE(first.more);
  EXPECT_TRUE(has_horizontal_at(top_part, 10));                   // top
  EXPECT_FALSE(has_horizontal_at(top_part, 10 + first.height));   // no bottom at the break
  EXPECT_EQ(top_part.size(), 3u);                                  // two sides and the top
  Rendered second;
  const auto bottom_part = page(*frame, 700, &second);
  EXPECT_FALSE(second.more);
  EXPECT_FALSE(has_horizontal_at(bottom_part, 10));
  EXPECT_TRUE(has_horizontal_at(bottom_part, 10 + second.height));
  EXPECT_EQ(bottom_part.size(), 3u);
  EXPECT_TRUE(frame->done());
}

TEST_F(ReportLayout, ATableRowSplitByAPageBreakHasNoLineAtTheBreak) {
  ASSERT_TRUE(fonts_) << fonts_.error().message;
  Table table({1, 1}, {true, true, false});
  for (int row = 0; row < 2; ++row) {
    std::vector<ElementPtr> cells;
    cells.push_back(text_lines(1));
    cells.push_back(text_lines(12));
    ASSERT_TRUE(table.add_row(std::move(cells), "tablo satırı"));
  }
  const double line = ctx_->line_height(9, false);
  Rendered first;
  const auto lines = page(table, line * 16.5, &first);  // the first row and part of the second
  ASSERT_TRUE(first.more);
  EXPECT_TRUE(has_horizontal_at(lines, 10));
  EXPECT_TRUE(has_horizontal_at(lines, 10 + line * 12));   // between the rows
  EXPECT_FALSE(has_horizontal_at(lines, 10 + first.height));  // none at the break
  Rendered second;
  const auto rest = page(table, 700, &second);
  EXPECT_FALSE(second.more);
  EXPECT_FALSE(has_horizontal_at(rest, 10));                 // none over the continued part
  EXPECT_TRUE(has_horizontal_at(rest, 10 + second.height));  // the table's bottom
  EXPECT_NEAR(first.height + second.height, line * 24, 1e-6);
  EXPECT_TRUE(table.done());
}

}  // namespace
}  // namespace velmora::reports::pdf
