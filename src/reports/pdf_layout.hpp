// The flow of a PDF report on cairo and pango: text styles and the palette, and the
// elements of a document body (styled paragraphs, vertical lists, blank lines, inner
// margins, frames and tables by column weight). An element renders as much of itself as
// fits into the area it is given and says whether more is left for the next page; pango
// wraps each paragraph by word, then by character, once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

typedef struct _cairo cairo_t;
typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoLayoutLine PangoLayoutLine;

namespace velmora::reports::pdf {

struct Rgb {
  double r, g, b;
};
constexpr Rgb rgb8(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

inline constexpr Rgb kHeadingColour = rgb8(88, 45, 72);
inline constexpr Rgb kAccentColour = rgb8(176, 128, 88);
inline constexpr Rgb kMutedColour = rgb8(108, 108, 108);
inline constexpr Rgb kReadyColour = rgb8(28, 118, 76);
inline constexpr Rgb kDeliveredColour = rgb8(42, 92, 150);

enum class Align { left, right, center };

struct TextStyle {
  double size = 12;  // points
  bool bold = false;
  std::optional<Rgb> colour;  // none: black
  Align align = Align::left;
};

// Millimetres, top / right / bottom / left.
struct Margins {
  double top = 0, right = 0, bottom = 0, left = 0;
};

constexpr double mm(double millimetres) { return millimetres * 72.0 / 25.4; }

// A text laid out by pango at one width and style: its lines with their offsets.
struct LaidOutText {
  struct Line {
    PangoLayoutLine* line;
    double x;  // from the left of the area (alignment)
  };
  LaidOutText() = default;
  LaidOutText(const LaidOutText&) = delete;
  LaidOutText& operator=(const LaidOutText&) = delete;
  ~LaidOutText();
  PangoLayout* layout = nullptr;
  std::vector<Line> lines;
};

// What the elements draw with: the cairo context of the page, the pango context of the
// document's fonts and the document's line spacing.
class RenderContext {
 public:
  RenderContext(cairo_t* cr, PangoContext* pango, double line_spacing)
      : cr_(cr), pango_(pango), line_spacing_(line_spacing) {}
  [[nodiscard]] cairo_t* cr() const { return cr_; }
  [[nodiscard]] PangoContext* pango() const { return pango_; }
  // The height of one line of text of `size` points at the document's spacing.
  [[nodiscard]] double line_height(double size, bool bold);
  // Ascent of that text.
  [[nodiscard]] double ascent(double size, bool bold);
  [[nodiscard]] double descent(double size, bool bold);
  // A blank line: 12-point regular text.
  [[nodiscard]] double blank_line() { return line_height(12, false); }
  struct Segment {
    double x0, y0, x1, y1;
  };
  // Adds a line that the next stroke_lines() draws (black, the frame's width).
  void line(double x0, double y0, double x1, double y1);
  void stroke_lines();
  // Every line stroked from now on is also appended to `log` (for tests of the flow).
  void log_lines(std::vector<Segment>* log) { line_log_ = log; }
  // The text laid out at `width`; one layout serves every cell of the same text, style
  // and width (a register repeats its dates, venues and statuses).
  [[nodiscard]] std::shared_ptr<const LaidOutText> lay_out(std::string_view text, const TextStyle& style,
                                                           double width);

 private:
  struct Metrics {
    double size;
    bool bold;
    double ascent, descent;
  };
  const Metrics& metrics(double size, bool bold);

  cairo_t* cr_;
  PangoContext* pango_;
  double line_spacing_;
  std::vector<Metrics> metrics_;
  std::unordered_map<std::string, std::shared_ptr<const LaidOutText>> layouts_;
  std::vector<Segment> pending_;
  std::vector<Segment>* line_log_ = nullptr;
};

// Points, in page space (y down).
struct Area {
  double x, y, width, height;
};

struct Rendered {
  double height = 0;
  bool more = false;  // something is left for the next page
};

class Element {
 public:
  virtual ~Element() = default;
  virtual Rendered render(RenderContext& ctx, const Area& area) = 0;
  [[nodiscard]] virtual bool done() const = 0;
};

using ElementPtr = std::unique_ptr<Element>;

[[nodiscard]] ElementPtr paragraph(std::string text, TextStyle style);
// `lines` lines of 12-point text; cut at the end of a page.
[[nodiscard]] ElementPtr blank(double lines);
[[nodiscard]] ElementPtr vertical_list(std::vector<ElementPtr> children);
[[nodiscard]] ElementPtr padded(ElementPtr child, Margins margins_mm);
// Lines around the child; over a page break the sides on every part, the top on the
// first, the bottom on the last.
[[nodiscard]] ElementPtr framed(ElementPtr child);

// Which lines a table draws around its cells; with `continuation` off no line is drawn
// where a row is split by a page break.
struct CellLines {
  bool inner = true;
  bool outer = true;
  bool continuation = false;
};

class Table final : public Element {
 public:
  Table(std::vector<unsigned> weights, CellLines lines);
  // A row of exactly one cell per weight; another count is an internal error named
  // `what` ("tablo satırı", ...).
  Status add_row(std::vector<ElementPtr> cells, std::string_view what);

  Rendered render(RenderContext& ctx, const Area& area) override;
  [[nodiscard]] bool done() const override { return next_row_ >= rows_.size(); }

 private:
  std::vector<unsigned> weights_;
  CellLines lines_;
  std::vector<std::vector<ElementPtr>> rows_;
  std::size_t next_row_ = 0;
  bool row_started_ = false;  // the next row was begun on an earlier page
};

}  // namespace velmora::reports::pdf
