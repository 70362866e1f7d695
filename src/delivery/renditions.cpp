/*
 * Makes a gallery tile on first request and serves it from disk afterwards. The cache name is
 * derived from the photo's current stat data, so a lookup needs no index; only a miss starts
 * libvips, shrinks the photo and saves the result.
 */
#include "delivery/renditions.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

#include <fmt/format.h>

#include <cstdio>
#include <mutex>

#include "core/ids.hpp"

namespace velmora::delivery {

namespace {

// The static initialiser runs once even when several threads arrive together. A failed start is
// remembered too: later calls return false without trying again.
bool start_vips() {
  static const bool started = [] {
    if (VIPS_INIT("velmora") != 0) return false;
    vips_concurrency_set(1);  // one request, one thread: the server's workers are the pool
    vips_cache_set_max(0);    // every tile is made once and kept on disk
    return true;
  }();
  return started;
}

// A file id as a file name: nothing but [A-Za-z0-9_-].
std::string safe_name(std::string_view id) {
  // "a/b.c" becomes "a_b_c", so an id cannot add a folder to the cache path.
  std::string out;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    out += ok ? c : '_';
  }
  return out;
}

}  // namespace

Result<std::filesystem::path> tile_rendition(const std::filesystem::path& cache_dir,
                                             const std::string& file_id,
                                             const std::filesystem::path& source) {
  struct stat st {};
  if (stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail("Fotoğraf okunamadı");
  // Size and time are in hex: 4096 bytes appear as 1000. The edge length is part of the name, so
  // changing kTileEdge makes new files; the JPEG quality is not, so changing that leaves existing
  // tiles as they are.
  const std::filesystem::path target =
      cache_dir / fmt::format("{}-{:x}-{:x}.{:x}-{}.jpg", safe_name(file_id),
                              static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                              static_cast<std::uint64_t>(st.st_mtim.tv_nsec), kTileEdge);
  std::error_code ec;
  if (std::filesystem::is_regular_file(target, ec)) return target;
  if (!start_vips()) return fail("Görüntü kitaplığı başlatılamadı");
  // The error is not looked at here; a missing folder shows up as a failed save below.
  std::filesystem::create_directories(cache_dir, ec);

  VipsImage* image = nullptr;
  // SIZE_DOWN only shrinks: 4000x3000 becomes 480x360, while 200x100 keeps its size.
  if (vips_thumbnail(source.c_str(), &image, kTileEdge, "height", kTileEdge, "size", VIPS_SIZE_DOWN,
                     nullptr) != 0) {
    std::fprintf(stderr, "Önizleme yapılamadı (%s): %s\n", source.c_str(), vips_error_buffer());
    vips_error_clear();
    return fail("Önizleme yapılamadı");
  }
  // Written beside its final name and renamed: a reader never sees half a JPEG.
  const std::filesystem::path part = target.string() + "." + new_uuid_v4() + ".part";
  const int saved = vips_jpegsave(image, part.c_str(), "Q", 80, "strip", TRUE, nullptr);
  g_object_unref(image);
  if (saved != 0) {
    std::fprintf(stderr, "Önizleme yazılamadı (%s): %s\n", part.c_str(), vips_error_buffer());
    vips_error_clear();
    std::filesystem::remove(part, ec);
    return fail("Önizleme yazılamadı");
  }
  std::filesystem::rename(part, target, ec);
  if (ec) {
    std::filesystem::remove(part, ec);
    return fail("Önizleme yazılamadı");
  }
  return target;
}

}  // namespace velmora::delivery
