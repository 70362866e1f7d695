// A PDF document of the reports: its font family (DejaVu Sans Book and Bold, loaded anew
// for every document into memory files that a private fontconfig configuration holding
// only the two knows), its page set-up with the page decorator, its body, and its saving.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "reports/pdf_layout.hpp"

typedef struct _PangoFontMap PangoFontMap;
typedef struct _FcConfig FcConfig;

namespace velmora::reports::pdf {

// The two faces of one document.
class PdfFonts {
 public:
  PdfFonts(PdfFonts&& other) noexcept;
  PdfFonts& operator=(PdfFonts&&) = delete;
  ~PdfFonts();
  [[nodiscard]] PangoFontMap* font_map() const { return map_; }

 private:
  friend Result<PdfFonts> load_pdf_fonts();
  PdfFonts() = default;
  int regular_fd_ = -1;
  int bold_fd_ = -1;
  FcConfig* config_ = nullptr;
  PangoFontMap* map_ = nullptr;
};

// Fails with "PDF yazı tipi yüklenemedi" or "PDF kalın yazı tipi yüklenemedi".
[[nodiscard]] Result<PdfFonts> load_pdf_fonts();

struct PageSetup {
  double width_mm = 297;
  double height_mm = 210;
  Margins margins;
  double line_spacing = 1.2;
  // The element drawn at the top of page n (counted from 1), or none.
  std::function<ElementPtr(unsigned page)> header;
};

class PdfDocument {
 public:
  PdfDocument(PdfFonts fonts, std::string title, PageSetup setup)
      : fonts_(std::move(fonts)), title_(std::move(title)), setup_(std::move(setup)) {}
  void push(ElementPtr element) { body_.push_back(std::move(element)); }

 private:
  friend Status save_pdf_document(PdfDocument& document, const std::filesystem::path& path);
  PdfFonts fonts_;
  std::string title_;
  PageSetup setup_;
  std::vector<ElementPtr> body_;
};

// Renders the document into a temporary file beside `path` and renames it onto `path`;
// a failure is "PDF kaydedilemedi: <path>" (the cause on stderr) and leaves an existing
// file as it was.
Status save_pdf_document(PdfDocument& document, const std::filesystem::path& path);

}  // namespace velmora::reports::pdf
