/*
 * Lays out and draws report elements page by page. Each element keeps a cursor of what it has
 * already drawn: render() continues from there, returns the height used, and sets `more` when the
 * caller must call it again with the next page's area. An element is therefore drawn once and
 * cannot be rewound. Containers pass the remaining area down to their children and add up the
 * heights that come back. All of them share a RenderContext, which caches font metrics and text
 * layouts and collects frame and table lines until stroke_lines().
 */
#include "reports/pdf_layout.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

namespace velmora::reports::pdf {

namespace {

// Rounding slack when comparing heights.
constexpr double kSlack = 1e-6;
constexpr double kLineWidth = 0.5;
constexpr const char* kFamily = "DejaVu Sans";

// The caller frees the result. The family name is not copied by pango, which is fine for a
// constant literal. The absolute size avoids scaling by the font map's resolution, so one unit of
// `size` is one unit of the drawing surface.
PangoFontDescription* font_description(double size, bool bold) {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family_static(desc, kFamily);
  pango_font_description_set_weight(desc, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
  return desc;
}

class Paragraph final : public Element {
 public:
  Paragraph(std::string text, TextStyle style) : text_(std::move(text)), style_(style) {}

  Rendered render(RenderContext& ctx, const Area& area) override {
    // Laid out on the first render only; later pages reuse the same line breaks, so the width of
    // the first area holds for the whole paragraph. Holding the shared pointer keeps pango's lines
    // alive between pages.
    if (!laid_out_) laid_out_ = ctx.lay_out(text_, style_, area.width);
    const auto& lines = laid_out_->lines;
    const double line = ctx.line_height(style_.size, style_.bold);
    const double ascent = ctx.ascent(style_.size, style_.bold);
    // The text sits in the middle of its line.
    const double lead = (line - ascent - ctx.descent(style_.size, style_.bold)) / 2;
    // The colour is set on each call because other elements change the source colour of the same
    // cairo context.
    cairo_t* cr = ctx.cr();
    if (style_.colour) cairo_set_source_rgb(cr, style_.colour->r, style_.colour->g, style_.colour->b);
    else cairo_set_source_rgb(cr, 0, 0, 0);
    double used = 0;
    // Only whole lines are drawn. With a line of 14.4 and an area 40 high, two lines fit (28.8)
    // and a third would need 43.2, so the result is 28.8 with `more` set if lines remain. A height
    // of 0 with `more` tells the containers that nothing fitted.
    while (next_ < lines.size() && used + line <= area.height + kSlack) {
      cairo_move_to(cr, area.x + lines[next_].x, area.y + used + lead + ascent);
      pango_cairo_show_layout_line(cr, lines[next_].line);
      used += line;
      ++next_;
    }
    return {used, next_ < lines.size()};
  }
  [[nodiscard]] bool done() const override { return laid_out_ && next_ >= laid_out_->lines.size(); }

 private:
  std::string text_;
  TextStyle style_;
  std::shared_ptr<const LaidOutText> laid_out_;
  std::size_t next_ = 0;
};

class Blank final : public Element {
 public:
  explicit Blank(double lines) : lines_(lines) {}
  Rendered render(RenderContext& ctx, const Area& area) override {
    // Space that does not fit is dropped, not carried over: two blank lines with 10 points left
    // take those 10 and the next page starts without a gap.
    if (done_) return {};
    done_ = true;
    return {std::min(lines_ * ctx.blank_line(), std::max(area.height, 0.0)), false};
  }
  [[nodiscard]] bool done() const override { return done_; }

 private:
  double lines_;
  bool done_ = false;
};

class VerticalList final : public Element {
 public:
  explicit VerticalList(std::vector<ElementPtr> children) : children_(std::move(children)) {}
  Rendered render(RenderContext& ctx, const Area& area) override {
    double used = 0;
    // The cursor moves on only when a child has finished, so a split child is resumed on the next
    // page and the finished ones before it are not visited again.
    for (; next_ < children_.size(); ++next_) {
      const Rendered r = children_[next_]->render(ctx, {area.x, area.y + used, area.width, area.height - used});
      used += r.height;
      if (r.more) return {used, true};
    }
    return {used, false};
  }
  [[nodiscard]] bool done() const override { return next_ >= children_.size(); }

 private:
  std::vector<ElementPtr> children_;
  std::size_t next_ = 0;
};

class Padded final : public Element {
 public:
  // Margins arrive in millimetres and are kept in points, the unit of Area.
  Padded(ElementPtr child, Margins m) : child_(std::move(child)), m_{mm(m.top), mm(m.right), mm(m.bottom), mm(m.left)} {}
  Rendered render(RenderContext& ctx, const Area& area) override {
    // A finished child takes no height, so in a split table row a short cell does not add its
    // margins again on the next page.
    if (child_->done()) return {};
    const Area inner{area.x + m_.left, area.y + m_.top, area.width - m_.left - m_.right,
                     area.height - m_.top - m_.bottom};
    // Without room for content, or when the child could draw nothing, the height is 0 and
    // everything waits for the next page; otherwise the page would end in bare margins. A child
    // that is split gets the top and bottom margins on both parts.
    if (inner.height <= 0) return {0, true};
    const Rendered r = child_->render(ctx, inner);
    if (r.height <= 0 && r.more) return {0, true};
    return {r.height + m_.top + m_.bottom, r.more};
  }
  [[nodiscard]] bool done() const override { return child_->done(); }

 private:
  ElementPtr child_;
  Margins m_;  // points
};

class Framed final : public Element {
 public:
  explicit Framed(ElementPtr child) : child_(std::move(child)) {}
  Rendered render(RenderContext& ctx, const Area& area) override {
    if (child_->done()) return {};
    const Rendered r = child_->render(ctx, area);
    // Nothing was drawn, so no lines are added and `started_` stays false; the top edge then goes
    // to the first part that has content.
    if (r.height <= 0 && r.more) return r;
    const double x0 = area.x, x1 = area.x + area.width, y0 = area.y, y1 = area.y + r.height;
    ctx.line(x0, y0, x0, y1);
    ctx.line(x1, y0, x1, y1);
    if (!started_) ctx.line(x0, y0, x1, y0);
    if (!r.more) ctx.line(x0, y1, x1, y1);
    ctx.stroke_lines();
    started_ = true;
    return r;
  }
  [[nodiscard]] bool done() const override { return child_->done(); }

 private:
  ElementPtr child_;
  bool started_ = false;
};

}  // namespace

double RenderContext::line_height(double size, bool bold) {
  const Metrics& m = metrics(size, bold);
  return (m.ascent + m.descent) * line_spacing_;
}

double RenderContext::ascent(double size, bool bold) { return metrics(size, bold).ascent; }
double RenderContext::descent(double size, bool bold) { return metrics(size, bold).descent; }

// The reference points into `metrics_` and is valid only until the next size or weight is added,
// so callers read from it at once.
const RenderContext::Metrics& RenderContext::metrics(double size, bool bold) {
  for (const Metrics& m : metrics_)
    if (m.size == size && m.bold == bold) return m;
  PangoFontDescription* desc = font_description(size, bold);
  PangoFontMetrics* fm = pango_context_get_metrics(pango_, desc, nullptr);
  pango_font_description_free(desc);
  metrics_.push_back({size, bold, static_cast<double>(pango_font_metrics_get_ascent(fm)) / PANGO_SCALE,
                      static_cast<double>(pango_font_metrics_get_descent(fm)) / PANGO_SCALE});
  pango_font_metrics_unref(fm);
  return metrics_.back();
}

// The entries in `lines` belong to the layout and end with it.
LaidOutText::~LaidOutText() {
  if (layout) g_object_unref(layout);
}

std::shared_ptr<const LaidOutText> RenderContext::lay_out(std::string_view text, const TextStyle& style,
                                                          double width) {
  // Pango counts in 1/1024 of a unit: 100.5 becomes 102912. The lower bound of 1 keeps out
  // negative widths, which pango takes as no wrapping at all.
  const int pango_width = static_cast<int>(std::max(width, 1.0) * PANGO_SCALE);
  // The colour is not part of the key, because it is set when drawing and does not affect line
  // breaks. The text comes last, so a bar inside it cannot be confused with the separators.
  std::string key = fmt::format("{}|{}|{}|{}|", style.size, style.bold, static_cast<int>(style.align), pango_width);
  key += text;
  auto& cached = layouts_[key];
  if (cached) return cached;
  auto laid_out = std::make_shared<LaidOutText>();
  PangoLayout* layout = laid_out->layout = pango_layout_new(pango_);
  PangoFontDescription* desc = font_description(style.size, style.bold);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_width(layout, pango_width);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_alignment(layout, style.align == Align::right    ? PANGO_ALIGN_RIGHT
                                     : style.align == Align::center ? PANGO_ALIGN_CENTER
                                                                    : PANGO_ALIGN_LEFT);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  // A layout has at least one line even for empty text, so the loop body may run before the first
  // test, and an empty cell still takes one line of height.
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    laid_out->lines.push_back(
        {pango_layout_iter_get_line_readonly(iter), static_cast<double>(logical.x) / PANGO_SCALE});
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  cached = std::move(laid_out);
  return cached;
}

void RenderContext::line(double x0, double y0, double x1, double y1) { pending_.push_back({x0, y0, x1, y1}); }

// The lines go to cairo only here, so that text drawn in between cannot touch them.
void RenderContext::stroke_lines() {
  if (pending_.empty()) return;
  // Drops the current point left by drawing text, so that only the collected segments are stroked.
  cairo_new_path(cr_);
  for (const Segment& s : pending_) {
    cairo_move_to(cr_, s.x0, s.y0);
    cairo_line_to(cr_, s.x1, s.y1);
  }
  cairo_set_source_rgb(cr_, 0, 0, 0);
  cairo_set_line_width(cr_, kLineWidth);
  cairo_stroke(cr_);
  if (line_log_) line_log_->insert(line_log_->end(), pending_.begin(), pending_.end());
  pending_.clear();
}

ElementPtr paragraph(std::string text, TextStyle style) {
  return std::make_unique<Paragraph>(std::move(text), style);
}
ElementPtr blank(double lines) { return std::make_unique<Blank>(lines); }
ElementPtr vertical_list(std::vector<ElementPtr> children) {
  return std::make_unique<VerticalList>(std::move(children));
}
ElementPtr padded(ElementPtr child, Margins margins_mm) { return std::make_unique<Padded>(std::move(child), margins_mm); }
ElementPtr framed(ElementPtr child) { return std::make_unique<Framed>(std::move(child)); }

Table::Table(std::vector<unsigned> weights, CellLines lines) : weights_(std::move(weights)), lines_(lines) {}

// The count is checked here because render() takes a left and a right column edge for each cell. A
// refused row leaves the table unchanged.
Status Table::add_row(std::vector<ElementPtr> cells, std::string_view what) {
  if (cells.size() != weights_.size())
    return fail(fmt::format("İç hata: {} {} hücre içeriyor, {} olmalı", what, cells.size(), weights_.size()));
  rows_.push_back(std::move(cells));
  return {};
}

// The rows of one page part share their lines: a row's bottom line is the next row's
// top, and the side lines run once from the first row of the part to its last.
Rendered Table::render(RenderContext& ctx, const Area& area) {
  // Column edges, one more than there are weights. Weights 3, 2, 3, 4, 2, 1 add up to 15, so a
  // width of 750 gives columns of 150, 100, 150, 200, 100 and 50.
  const double total = std::accumulate(weights_.begin(), weights_.end(), 0.0);
  std::vector<double> xs{area.x};
  for (unsigned w : weights_) xs.push_back(xs.back() + (total > 0 ? area.width * w / total : 0));
  const auto sides = [&](double y1) {
    for (std::size_t c = 0; c < xs.size(); ++c)
      if (c == 0 || c + 1 == xs.size() ? lines_.outer : lines_.inner) ctx.line(xs[c], area.y, xs[c], y1);
    ctx.stroke_lines();
  };
  double used = 0;
  while (next_row_ < rows_.size()) {
    std::vector<ElementPtr>& cells = rows_[next_row_];
    double height = 0;
    bool more = false;
    // Every cell gets the same top and the rest of the page; the tallest one sets the row height,
    // and one unfinished cell is enough to split the row.
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const Rendered r = cells[c]->render(ctx, {xs[c], area.y + used, xs[c + 1] - xs[c], area.height - used});
      height = std::max(height, r.height);
      more = more || r.more;
    }
    // No cell found room, so the row moves to the next page whole.
    if (height <= 0 && more) break;
    const double y0 = area.y + used, y1 = y0 + height;
    const bool first = next_row_ == 0, last = next_row_ + 1 == rows_.size();
    // Only the first row of a page part draws a top line, and a row resumed from the page before
    // draws none unless `continuation` is on. The table's first row uses the outer setting, later
    // ones the inner.
    if (used == 0 && (!row_started_ || lines_.continuation) && (first ? lines_.outer : lines_.inner))
      ctx.line(xs.front(), y0, xs.back(), y0);
    if ((!more || lines_.continuation) && (last && !more ? lines_.outer : lines_.inner))
      ctx.line(xs.front(), y1, xs.back(), y1);
    used += height;
    // The cursor stays on this row; its cells remember where they stopped.
    if (more) {
      row_started_ = true;
      break;
    }
    row_started_ = false;
    ++next_row_;
  }
  // The side lines need the final height, so they come last, and this call also strokes the row
  // lines collected above.
  if (used > 0) sides(area.y + used);
  return {used, next_row_ < rows_.size()};
}

}  // namespace velmora::reports::pdf
