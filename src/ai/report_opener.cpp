/*
 * Checks a requested path step by step and hands it to the desktop's opener. The file must exist,
 * be regular and carry a report extension; then its canonical path must lie below that of a report
 * folder. The first failed check returns a message for the user, so the opener is not called for a
 * refused path.
 */
#include "ai/report_opener.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "reports/report_folder.hpp"
#include "text/unicode.hpp"

namespace velmora::ai {

namespace {

namespace fs = std::filesystem;

// True when `path` lies inside `folder`, component by component.
bool inside(const fs::path& path, const fs::path& folder) {
  // Comparing whole components keeps /a/Reports2/x.pdf out of /a/Reports, which a plain string
  // prefix would let through.
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return p != path.end();
}

}  // namespace

Result<records::OpenReportResult> open_report_file(std::string_view path, const platform::KnownFolders& known,
                                                   const fs::path& data_dir, platform::Opener& opener) {
  const std::string trimmed(text::trim(path));
  if (trimmed.empty()) return fail("Dosya yolu boş");
  std::error_code error;
  const fs::file_status status = fs::status(trimmed, error);
  if (error || !fs::exists(status)) return fail(fmt::format("Dosya bulunamadı: {}", trimmed));
  std::string extension = fs::path(trimmed).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (!fs::is_regular_file(status) || (extension != ".pdf" && extension != ".xlsx" && extension != ".xls"))
    return fail("Yalnızca PDF ve Excel dosyaları açılabilir");
  // Links and ".." are resolved before the comparison, so a link is judged by where its target
  // lies.
  const fs::path canonical = fs::canonical(trimmed, error);
  if (error) return fail("Bu dosya konumu güvenlik nedeniyle açılamıyor");
  const std::vector<fs::path> folders = reports::report_folders(known, data_dir);
  const bool permitted = std::any_of(folders.begin(), folders.end(), [&](const fs::path& folder) {
    std::error_code unresolved;
    // Resolved like the file, or a linked Downloads folder would not match; a folder that cannot
    // be resolved, such as a missing one, is passed over.
    const fs::path real = fs::canonical(folder, unresolved);
    return !unresolved && inside(canonical, real);
  });
  if (!permitted) return fail("Bu dosya konumu güvenlik nedeniyle açılamıyor");
  if (auto opened = opener.open_path(canonical); !opened) {
    fmt::print(stderr, "Rapor açılamadı: {}: {}\n", canonical.string(), opened.error().message);
    return fail("Dosya açılamadı. İndirilenler/Velmora Raporlar klasöründen Excel veya LibreOffice Calc ile açmayı deneyin.");
  }
  return records::OpenReportResult{true, std::nullopt};
}

}  // namespace velmora::ai
