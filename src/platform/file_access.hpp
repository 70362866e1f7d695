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

// The folders allowed at this moment (the caller may read them from the database).
using FolderSource = std::function<std::vector<std::filesystem::path>()>;

// True when `path` is `folder` or lies below it, component by component (no resolving).
[[nodiscard]] bool path_inside(const std::filesystem::path& path,
                               const std::filesystem::path& folder);

// The resolved form of the existing absolute `path` when it lies inside one of `folders`;
// otherwise the failure `refusal`.
[[nodiscard]] Result<std::filesystem::path> resolve_inside(
    const std::filesystem::path& path, std::span<const std::filesystem::path> folders,
    std::string_view refusal);

// The MIME type of a local file by its extension (pictures, videos, PDF, text), else
// "application/octet-stream".
[[nodiscard]] std::string file_mime_type(const std::filesystem::path& path);

// %XX decoding; nullopt for a broken escape or an encoded NUL.
[[nodiscard]] std::optional<std::string> percent_decode(std::string_view text);

}  // namespace velmora::platform
