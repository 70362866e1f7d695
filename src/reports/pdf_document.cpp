/*
 * Loads two embedded font faces and renders a document with Pango and cairo into a file that
 * replaces the target only on success. `load_pdf_fonts` puts each face into a memory file and
 * registers its descriptor path with a private fontconfig configuration. `save_pdf_document` lays
 * out the pages while cairo hands the PDF bytes to `write_to_sink`, and commits once layout,
 * stream and surface have all reported success. The descriptors stay open as long as the
 * `PdfFonts` they belong to, because the faces are opened through those paths.
 */
#include "reports/pdf_document.hpp"

#include <fcntl.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/replacing_file.hpp"
#include "reports/pdf_font_data.hpp"

namespace velmora::reports::pdf {

namespace {

// A memory file holding `data`, or -1.
int memory_font_file(const char* name, std::string_view data) {
  const int fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) return -1;
  // One write may take fewer bytes than asked, so the loop drops what was written and goes on with
  // the rest. An interrupted call is simply repeated.
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure too; otherwise the loop could spin without end.
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return fd;
}

// cairo keeps the faces it opened by their file name ("/proc/self/fd/N") beyond the
// document, and finds them again by that name. A descriptor number must therefore never
// name the bold face in one document and the regular face in a later one: the regular
// faces live at even numbers, the bold faces at odd ones. Answers the descriptor at
// such a number (`fd` itself or a duplicate, the original then closed), or -1.
int at_parity(int fd, int parity) {
  // A failed descriptor passes straight through, so the caller tests for failure once, after this
  // call.
  if (fd < 0 || fd % 2 == parity) return fd;
  std::vector<int> skipped;
  // The system gives the lowest free number from the third argument up. For descriptor 5 and
  // parity 0 the search starts at 6; if 6 is taken and 7 comes back, 7 is set aside and the search
  // goes on from 8.
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, fd + 1);
  while (moved >= 0 && moved % 2 != parity) {
    skipped.push_back(moved);
    moved = ::fcntl(fd, F_DUPFD_CLOEXEC, moved + 1);
  }
  // The duplicates share one open file, so closing the extras and the original leaves `moved`
  // usable.
  for (int extra : skipped) ::close(extra);
  ::close(fd);
  return moved;
}

bool add_font(FcConfig* config, int fd) {
  const std::string path = fmt::format("/proc/self/fd/{}", fd);
  return FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str())) == FcTrue;
}

// Where cairo's stream goes: the temporary file, with the first failure kept.
struct Sink {
  ReplacingFile* file;
  Status status;
};

cairo_status_t write_to_sink(void* closure, const unsigned char* data, unsigned int length) {
  Sink& sink = *static_cast<Sink*>(closure);
  // After a failure no more bytes are taken: a later write could replace the first error and would
  // leave a gap in the file.
  if (!sink.status) return CAIRO_STATUS_WRITE_ERROR;
  sink.status = sink.file->write({reinterpret_cast<const char*>(data), length});
  return sink.status ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// Lays the body out over as many pages as it needs.
Status render_pages(cairo_t* cr, PangoContext* pango, const PageSetup& setup, std::vector<ElementPtr>& body) {
  RenderContext ctx(cr, pango, setup.line_spacing);
  const Margins& m = setup.margins;
  std::size_t next = 0;
  unsigned page = 0;
  // The body of the loop runs before the test, so a document without elements still gets one page
  // with its header.
  do {
    ++page;
    Area area{mm(m.left), mm(m.top), mm(setup.width_mm - m.left - m.right), mm(setup.height_mm - m.top - m.bottom)};
    if (setup.header) {
      ElementPtr header = setup.header(page);
      const Rendered r = header->render(ctx, area);
      area.y += r.height;
      area.height -= r.height;
    }
    double used = 0;
    bool progress = false;
    while (next < body.size()) {
      const Rendered r = body[next]->render(ctx, {area.x, area.y + used, area.width, area.height - used});
      used += r.height;
      progress = progress || r.height > 0;
      // `next` stays put, so the same element is rendered again on the following page and has to
      // remember how far it got.
      if (r.more) break;
      ++next;
    }
    cairo_show_page(cr);
    // An element that wants more room but drew nothing on a whole page would ask for new pages
    // forever; this ends the loop with an error.
    if (next < body.size() && !progress) return fail("İç hata: rapor öğesi sayfaya sığmıyor");
  } while (next < body.size());
  return {};
}

}  // namespace

// The source is left with -1 and null, so its destructor releases nothing and each descriptor is
// closed once.
PdfFonts::PdfFonts(PdfFonts&& other) noexcept
    : regular_fd_(std::exchange(other.regular_fd_, -1)),
      bold_fd_(std::exchange(other.bold_fd_, -1)),
      config_(std::exchange(other.config_, nullptr)),
      map_(std::exchange(other.map_, nullptr)) {}

// The users go before what they use: first the font map, then the configuration, and last the
// descriptors behind the font paths.
PdfFonts::~PdfFonts() {
  if (map_) g_object_unref(map_);
  if (config_) FcConfigDestroy(config_);
  if (regular_fd_ >= 0) ::close(regular_fd_);
  if (bold_fd_ >= 0) ::close(bold_fd_);
}

Result<PdfFonts> load_pdf_fonts() {
  // Each early return below destroys this object, which releases whatever had been loaded by then.
  PdfFonts fonts;
  fonts.config_ = FcConfigCreate();
  if (!fonts.config_) return fail("PDF yazı tipi yüklenemedi");
  fonts.regular_fd_ = at_parity(memory_font_file("DejaVuSans.ttf", dejavu_sans_regular_data()), 0);
  if (fonts.regular_fd_ < 0 || !add_font(fonts.config_, fonts.regular_fd_)) {
    std::fprintf(stderr, "PDF: the regular font could not be loaded (%s)\n", std::strerror(errno));
    return fail("PDF yazı tipi yüklenemedi");
  }
  fonts.bold_fd_ = at_parity(memory_font_file("DejaVuSans-Bold.ttf", dejavu_sans_bold_data()), 1);
  if (fonts.bold_fd_ < 0 || !add_font(fonts.config_, fonts.bold_fd_)) {
    std::fprintf(stderr, "PDF: the bold font could not be loaded (%s)\n", std::strerror(errno));
    return fail("PDF kalın yazı tipi yüklenemedi");
  }
  // The FreeType kind is requested because the next call needs a font map based on fontconfig.
  fonts.map_ = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  if (!fonts.map_) return fail("PDF yazı tipi yüklenemedi");
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fonts.map_), fonts.config_);
  return fonts;
}

Status save_pdf_document(PdfDocument& doc, const std::filesystem::path& path) {
  const auto failed = [&](std::string_view cause) {
    std::fprintf(stderr, "PDF %s: %.*s\n", path.c_str(), static_cast<int>(cause.size()), cause.data());
    return fail(fmt::format("PDF kaydedilemedi: {}", path.string()));
  };
  auto file = ReplacingFile::create(path);
  if (!file) return failed(file.error().message);
  Sink sink{&*file, {}};
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(write_to_sink, &sink, mm(doc.setup_.width_mm),
                                                                 mm(doc.setup_.height_mm));
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, doc.title_.c_str());
  cairo_t* cr = cairo_create(surface);
  PangoContext* pango = pango_font_map_create_context(doc.fonts_.font_map());
  pango_cairo_update_context(cr, pango);
  // The result is kept rather than returned at once, so the cairo and Pango objects are released
  // after a layout failure too.
  Status rendered = render_pages(cr, pango, doc.setup_, doc.body_);
  g_object_unref(pango);
  cairo_destroy(cr);
  // Finishing writes out the rest of the PDF through `write_to_sink`, so the sink and the surface
  // status mean something only after this call.
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (!rendered) return std::unexpected(rendered.error());
  // Tested before cairo's status, which would report just a general write error instead of the
  // real cause.
  if (!sink.status) return failed(sink.status.error().message);
  if (status != CAIRO_STATUS_SUCCESS) return failed(cairo_status_to_string(status));
  if (auto committed = file->commit(); !committed) return failed(committed.error().message);
  return {};
}

}  // namespace velmora::reports::pdf
