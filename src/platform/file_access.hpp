// Which local paths a page may reach: the local-file scheme and the opener both take a
// path from the page and serve or open it only when, with every symbolic link and ".."
// resolved, it lies inside one of the folders they were given.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace velmora::platform {

// What the page may load from the disk at one moment: files below `folders`, except those
// below `withheld` (the data folder, with the database and its secrets, even when a watched
// root holds it), and the single `files` wherever they lie (the profile picture).
struct FileScope {
  FileScope() = default;
  FileScope(std::vector<std::filesystem::path> allowed) : folders(std::move(allowed)) {}  // NOLINT
  std::vector<std::filesystem::path> folders;
  std::vector<std::filesystem::path> withheld;
  std::vector<std::filesystem::path> files;
};

// The scope at this moment (the caller may read it from the database).
using FolderSource = std::function<FileScope()>;

// True when `path` is `folder` or lies below it, component by component (no resolving).
[[nodiscard]] bool path_inside(const std::filesystem::path& path,
                               const std::filesystem::path& folder);

// The resolved form of the existing absolute `path` when it lies inside one of `folders`;
// otherwise the failure `refusal`.
[[nodiscard]] Result<std::filesystem::path> resolve_inside(
    const std::filesystem::path& path, std::span<const std::filesystem::path> folders,
    std::string_view refusal);

// The resolved form of the existing absolute `path` when `scope` allows it; otherwise the
// failure `refusal`.
[[nodiscard]] Result<std::filesystem::path> resolve_in_scope(const std::filesystem::path& path,
                                                             const FileScope& scope,
                                                             std::string_view refusal);

// The MIME type of a local file by its extension (pictures, videos, PDF, text), else
// "application/octet-stream".
[[nodiscard]] std::string file_mime_type(const std::filesystem::path& path);

// %XX decoding; nullopt for a broken escape or an encoded NUL.
[[nodiscard]] std::optional<std::string> percent_decode(std::string_view text);

}  // namespace velmora::platform
