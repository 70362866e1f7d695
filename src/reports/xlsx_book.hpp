// A thin layer over libxlsxwriter for the report workbooks: the workbook with its two
// cell formats (`header_format` bold, `wrap_format` wrapping), worksheets that write text
// and number cells and measure them for our own auto-fit, `write_header_row`, the table
// of a header and one row of cells per record (`write_table`), and `save_workbook`,
// which writes the finished workbook beside the target under a temporary name and
// renames it onto the target.
//
// The whole life of a workbook runs in the thread's locale "C": the library formats
// widths and numbers with printf, which a Turkish locale gives a decimal comma.
#pragma once

#include <array>
#include <clocale>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/replacing_file.hpp"
#include "core/result.hpp"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace velmora::reports {

// The widest an auto-fitted column gets, in pixels (about 255 characters).
inline constexpr double kAutofitMaxPixels = 1790;
// The widest a column may be set, in characters.
inline constexpr double kMaxColumnWidth = 255;

// Switches the calling thread to the locale "C" for its lifetime.
class CLocaleScope {
 public:
  CLocaleScope();
  ~CLocaleScope();
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t c_;
  locale_t previous_;
};

// The pixel width of a text in the default font (Calibri 11) by its character table;
// the widest line of a text with line breaks.
[[nodiscard]] double text_pixel_width(std::string_view text);
// A column width in characters for a pixel width, as the spreadsheet programs count it.
[[nodiscard]] double pixels_to_width(double pixels);

class Worksheet {
 public:
  Status write_text(std::uint32_t row, std::uint16_t col, std::string_view text, lxw_format* format = nullptr);
  Status write_number(std::uint32_t row, std::uint16_t col, double value, lxw_format* format = nullptr);
  // Sets column `col` to `width` characters (at most 255).
  Status set_width(std::uint16_t col, double width);
  // Sizes every column holding cells to its widest cell (header included), at most
  // 1,790 pixels; a column already set wider keeps its width.
  void autofit();

 private:
  friend class Workbook;
  explicit Worksheet(lxw_worksheet* sheet) : sheet_(sheet) {}
  void measure(std::uint16_t col, double pixels);

  lxw_worksheet* sheet_;
  std::vector<double> pixels_;                 // widest cell per column, 0 when none
  std::vector<std::optional<double>> widths_;  // widths set, per column
};

class Workbook {
 public:
  // A new workbook in memory that save_workbook will write to `target`; the temporary
  // file beside the target is made now.
  static Result<std::unique_ptr<Workbook>> create(const std::filesystem::path& target);
  ~Workbook();
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  [[nodiscard]] lxw_format* header_format() const { return header_; }
  [[nodiscard]] lxw_format* wrap_format() const { return wrap_; }
  // A worksheet of that name; a name the format refuses fails with the writer's message.
  Result<Worksheet*> add_worksheet(std::string_view name);

 private:
  friend Status save_workbook(std::unique_ptr<Workbook> book);
  explicit Workbook(ReplacingFile file);

  CLocaleScope locale_;
  ReplacingFile file_;
  lxw_workbook* book_;
  lxw_format* header_ = nullptr;
  lxw_format* wrap_ = nullptr;
  std::vector<std::unique_ptr<Worksheet>> sheets_;
};

// Titles i into row 1, column i, each with `format`; the first failure ends it.
Status write_header_row(Worksheet& sheet, std::span<const std::string_view> titles, lxw_format* format);

// One cell of a table row: a text, wrapping or not, or a whole number.
struct Cell {
  std::string_view text;
  std::optional<std::int64_t> number{};
  bool wrap = false;
};
[[nodiscard]] inline Cell text_cell(std::string_view text) { return {text}; }
// An absent text leaves the cell empty.
[[nodiscard]] inline Cell optional_text_cell(const std::optional<std::string>& text) {
  return {text ? std::string_view(*text) : std::string_view()};
}
[[nodiscard]] inline Cell wrapped_cell(std::string_view text) { return {text, std::nullopt, true}; }
// An absent count is 0.
[[nodiscard]] inline Cell number_cell(const std::optional<std::int64_t>& n) { return {{}, n.value_or(0)}; }

// Cell i into column i of `row`, a wrapping text with the book's wrap format; the first
// failure ends it.
Status write_row(const Workbook& book, Worksheet& sheet, std::uint32_t row, std::span<const Cell> cells);

// The header row of `titles` (bold), then one row per record, its cells from `cells`
// (the texts they view must live until the next call); the first failure ends it.
template <class Row, std::size_t N, class Cells>
Status write_table(const Workbook& book, Worksheet& sheet, const std::array<std::string_view, N>& titles,
                   const std::vector<Row>& rows, Cells cells) {
  if (auto header = write_header_row(sheet, titles, book.header_format()); !header) return header;
  std::uint32_t r = 1;
  for (const Row& row : rows) {
    const std::array<Cell, N> values = cells(row);
    if (auto written = write_row(book, sheet, r++, values); !written) return written;
  }
  return {};
}

// Writes the workbook and renames it onto its target; any failure is
// "Excel dosyası kaydedilemedi: {}" and leaves the target as it was.
Status save_workbook(std::unique_ptr<Workbook> book);

}  // namespace velmora::reports
