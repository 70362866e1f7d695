/*
 * Decides where reports are stored and claims a free file name there. ensure_reports_dir comes
 * first, since reserve_report_file creates its file in a folder that must already exist.
 * report_folders only puts paths together and does not look at the disk, so folders in its list
 * may be missing.
 */
#include "reports/report_folder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "core/replacing_file.hpp"
#include "db/paths.hpp"

namespace velmora::reports {

namespace fs = std::filesystem;

std::vector<fs::path> report_folders(const platform::KnownFolders& known, const fs::path& data_dir) {
  std::vector<fs::path> bases;
  if (known.downloads) bases.push_back(*known.downloads);
  if (known.home) bases.push_back(*known.home / "Downloads");
  std::vector<fs::path> folders;
  for (const fs::path& base : bases) {
    folders.push_back(base / kReportsFolderName);
    for (std::string_view former : kFormerReportsFolderNames) folders.push_back(base / former);
  }
  // The same fallback as in ensure_reports_dir, so the folder made there is in this list in both
  // cases.
  if (!known.downloads) folders.push_back(data_dir / kReportsFolderName);
  return folders;
}

Result<fs::path> ensure_reports_dir(const platform::KnownFolders& known, const fs::path& data_dir) {
  const fs::path folder = (known.downloads ? *known.downloads : data_dir) / kReportsFolderName;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "reports folder %s: %s\n", folder.c_str(), ec.message().c_str());
    return fail(os_error_description(ec.value()));
  }
  return folder;
}

Result<fs::path> ensure_reports_dir() {
  return ensure_reports_dir(platform::read_known_folders(), db::app_data_dir());
}

Result<fs::path> reserve_report_file(const fs::path& folder, std::string_view stem, std::string_view extension) {
  for (int n = 1;; ++n) {
    const fs::path path = folder / (n == 1 ? fmt::format("{}{}", stem, extension)
                                           : fmt::format("{}-{}{}", stem, n, extension));
    // O_EXCL makes the test for the name and its creation one step, so two exports at the same
    // moment cannot get the same file; a symbolic link of that name counts as taken.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Just a taken name leads to the next number; after "-10000" the loop gives up and returns
    // that last error.
    if (errno != EEXIST || n == 10'000) {
      // Copied at once, because the calls below may change errno.
      const int error = errno;
      std::fprintf(stderr, "report file %s: %s\n", path.c_str(), std::strerror(error));
      return fail(os_error_description(error));
    }
  }
}

}  // namespace velmora::reports
