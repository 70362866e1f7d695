// Small renditions of gallery photos for the tiles: a JPEG of at most 480 pixels a side,
// made with libvips (shrink-on-load: a 25 MB camera JPEG is decoded at an eighth of its
// size), turned upright by its EXIF orientation and stripped of its metadata (no GPS
// position leaves the studio). Each is made once and kept in the data folder under the
// file's id, size and modification time, so a changed photo gets a new one. The
// original is what the download and the gallery ZIP carry.
#pragma once

#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace velmora::delivery {

inline constexpr int kTileEdge = 480;

// The rendition of the photo `source` (index id `file_id`) in `cache_dir`, made now when
// it is not there yet. Fails (the caller serves the original) when the photo cannot be
// read as an image.
[[nodiscard]] Result<std::filesystem::path> tile_rendition(const std::filesystem::path& cache_dir,
                                                           const std::string& file_id,
                                                           const std::filesystem::path& source);

}  // namespace velmora::delivery
