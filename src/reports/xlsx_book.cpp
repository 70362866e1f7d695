#include "reports/xlsx_book.hpp"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fmt/format.h>

namespace velmora::reports {

namespace {

Status writer_failure(lxw_error error) { return fail(lxw_strerror(error)); }

// Pixel widths of the printable ASCII characters in Calibri 11, from ' ' (32) to '~' (126).
constexpr unsigned char kAsciiWidths[95] = {
    3, 5, 6, 7, 7, 11, 10, 3, 5, 5, 7, 7, 4, 5, 4, 6,     //  !"#$%&'()*+,-./
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7,                          // 0-9
    4, 4, 7, 7, 7, 7, 13,                                  // :;<=>?@
    9, 8, 8, 9, 7, 7, 9, 9, 4, 5, 8, 6, 12,                // A-M
    10, 10, 8, 10, 8, 7, 7, 9, 9, 13, 8, 7, 7,             // N-Z
    5, 6, 5, 7, 7, 4,                                      // [\]^_`
    7, 8, 6, 8, 8, 5, 7, 8, 4, 4, 7, 4, 12,                // a-m
    8, 8, 8, 8, 5, 6, 5, 8, 7, 11, 7, 7, 6,                // n-z
    5, 7, 5, 7,                                            // {|}~
};
constexpr unsigned kOtherWidth = 8;

// The Turkish letters measure as their base letters.
char32_t base_letter(char32_t c) {
  switch (c) {
    case U'ç': return U'c';
    case U'Ç': return U'C';
    case U'ğ': return U'g';
    case U'Ğ': return U'G';
    case U'ı': return U'i';
    case U'İ': return U'I';
    case U'ö': return U'o';
    case U'Ö': return U'O';
    case U'ş': return U's';
    case U'Ş': return U'S';
    case U'ü': return U'u';
    case U'Ü': return U'U';
    default: return c;
  }
}

unsigned char_width(char32_t c) {
  c = base_letter(c);
  return c >= 32 && c <= 126 ? kAsciiWidths[c - 32] : kOtherWidth;
}

}  // namespace

CLocaleScope::CLocaleScope()
    : c_(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0))), previous_(uselocale(c_)) {}

CLocaleScope::~CLocaleScope() {
  uselocale(previous_);
  freelocale(c_);
}

double text_pixel_width(std::string_view text) {
  unsigned widest = 0, line = 0;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? lead : lead & (0x3F >> (len - 1));
    for (std::size_t k = 1; k < len && i + k < text.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += len;
    if (c == U'\n') {
      widest = std::max(widest, line);
      line = 0;
    } else {
      line += char_width(c);
    }
  }
  return std::max(widest, line);
}

double pixels_to_width(double pixels) {
  constexpr double max_digit_width = 7, padding = 5;
  return pixels <= 12 ? pixels / (max_digit_width + padding) : (pixels - padding) / max_digit_width;
}

void Worksheet::measure(std::uint16_t col, double pixels) {
  if (pixels_.size() <= col) pixels_.resize(col + 1u, 0);
  pixels_[col] = std::max(pixels_[col], pixels);
}

Status Worksheet::write_text(std::uint32_t row, std::uint16_t col, std::string_view text, lxw_format* format) {
  // The library needs a terminated string; an empty one leaves the cell empty.
  const std::string owned(text);
  if (const lxw_error e = worksheet_write_string(sheet_, row, col, owned.c_str(), format); e != LXW_NO_ERROR)
    return writer_failure(e);
  measure(col, text_pixel_width(text));
  return {};
}

Status Worksheet::write_number(std::uint32_t row, std::uint16_t col, double value, lxw_format* format) {
  if (const lxw_error e = worksheet_write_number(sheet_, row, col, value, format); e != LXW_NO_ERROR)
    return writer_failure(e);
  // Every digit is 7 pixels wide.
  measure(col, 7.0 * static_cast<double>(fmt::format("{}", value).size()));
  return {};
}

Status Worksheet::set_width(std::uint16_t col, double width) {
  width = std::min(width, kMaxColumnWidth);
  if (const lxw_error e = worksheet_set_column(sheet_, col, col, width, nullptr); e != LXW_NO_ERROR)
    return writer_failure(e);
  if (widths_.size() <= col) widths_.resize(col + 1u);
  widths_[col] = width;
  return {};
}

void Worksheet::autofit() {
  for (std::uint16_t col = 0; col < pixels_.size(); ++col) {
    if (pixels_[col] <= 0) continue;
    // Seven pixels of padding, as the spreadsheet programs add.
    const double fitted = pixels_to_width(std::min(pixels_[col] + 7, kAutofitMaxPixels));
    const bool set_wider = col < widths_.size() && widths_[col] && *widths_[col] >= fitted;
    if (!set_wider) (void)set_width(col, fitted);
  }
}

Workbook::Workbook(ReplacingFile file)
    : file_(std::move(file)), book_(workbook_new(file_.temp_path().c_str())) {
  if (!book_) return;
  header_ = workbook_add_format(book_);
  format_set_bold(header_);
  wrap_ = workbook_add_format(book_);
  format_set_text_wrap(wrap_);
}

Workbook::~Workbook() {
  if (book_) lxw_workbook_free(book_);
}

Result<std::unique_ptr<Workbook>> Workbook::create(const std::filesystem::path& target) {
  auto file = ReplacingFile::create(target);
  if (!file) return fail(fmt::format("Excel dosyası kaydedilemedi: {}", file.error().message));
  std::unique_ptr<Workbook> book(new Workbook(std::move(*file)));
  if (!book->book_) return fail("Excel dosyası kaydedilemedi: Çalışma kitabı oluşturulamadı");
  return book;
}

Result<Worksheet*> Workbook::add_worksheet(std::string_view name) {
  const std::string owned(name);
  if (const lxw_error e = workbook_validate_sheet_name(book_, owned.c_str()); e != LXW_NO_ERROR)
    return fail(lxw_strerror(e));
  lxw_worksheet* sheet = workbook_add_worksheet(book_, owned.c_str());
  if (!sheet) return fail(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED));
  sheets_.push_back(std::unique_ptr<Worksheet>(new Worksheet(sheet)));
  return sheets_.back().get();
}

Status write_header_row(Worksheet& sheet, std::span<const std::string_view> titles, lxw_format* format) {
  for (std::size_t i = 0; i < titles.size(); ++i)
    if (auto written = sheet.write_text(0, static_cast<std::uint16_t>(i), titles[i], format); !written)
      return written;
  return {};
}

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

Status save_workbook(std::unique_ptr<Workbook> book) {
  errno = 0;
  const lxw_error closed = workbook_close(std::exchange(book->book_, nullptr));
  if (closed != LXW_NO_ERROR) {
    const int error = errno;
    std::fprintf(stderr, "workbook %s: %s\n", book->file_.target().c_str(), lxw_strerror(closed));
    return fail(fmt::format("Excel dosyası kaydedilemedi: {}",
                            error ? os_error_description(error) : std::string("Çalışma kitabı yazılamadı")));
  }
  if (auto committed = book->file_.commit(); !committed)
    return fail(fmt::format("Excel dosyası kaydedilemedi: {}", committed.error().message));
  return {};
}

}  // namespace velmora::reports
