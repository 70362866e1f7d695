// Delivery packages: a flat ZIP of the chosen files, written front to back by our own
// streaming writer (archive/zip_stream), the one the gallery's ZIP answer uses.
//
// Media (and every other file) go in stored, unchanged; the archive switches to ZIP64
// where a size or count needs it (packages reach 100 GiB). The archive is written as
// "<target>.part" (and nothing else) and renamed onto the target only when complete, so
// a build that is stopped never leaves a truncated package under the final name, and
// one that crashes leaves only that ".part", which the next start removes
// (remove_unfinished_packages). Two files of the same name become "name.ext",
// "name (2).ext", "name (3).ext" (compared without regard to letter case, as the
// customer's file system may do).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/zip_stream.hpp"
#include "core/result.hpp"

namespace velmora::delivery {

// A chosen file and its own name, which the archive makes unique and safe.
using PackageFile = archive::ArchiveFile;
// Asked now and then during a build; true stops it (the ".part" file is removed).
using archive::CancelCheck;
// Told the share done, 0 to 1.
using ProgressReport = std::function<void(double)>;

// Builds the archive at `target` (via "<target>.part"); answers its size in bytes. A
// failure (a file that cannot be read, a full disk, a cancel) leaves no file behind
// and reads "Paket oluşturulamadı: <reason>".
[[nodiscard]] Result<std::uint64_t> build_zip_package(const std::vector<PackageFile>& files,
                                                      const std::filesystem::path& target,
                                                      const CancelCheck& cancelled = {},
                                                      const ProgressReport& progress = {});

// "<target>.part".
[[nodiscard]] std::filesystem::path partial_path(const std::filesystem::path& target);

// Removes what unfinished builds left in `folder`: "<id>.zip.part" files and
// "<id>.zip.part.XXXXXX" temporaries. Answers how many.
std::size_t remove_unfinished_packages(const std::filesystem::path& folder);

}  // namespace velmora::delivery
