#include "platform/file_access.hpp"

#include <algorithm>
#include <map>

namespace velmora::platform {
namespace fs = std::filesystem;

bool path_inside(const fs::path& path, const fs::path& folder) {
  if (folder.empty()) return false;
  auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return f == folder.end() || (f->empty() && std::next(f) == folder.end());
}

Result<fs::path> resolve_inside(const fs::path& path, std::span<const fs::path> folders,
                                std::string_view refusal) {
  if (!path.is_absolute()) return fail(std::string(refusal));
  std::error_code error;
  fs::path real = fs::canonical(path, error);
  if (error) return fail(std::string(refusal));
  for (const fs::path& folder : folders) {
    fs::path real_folder = fs::weakly_canonical(folder, error);
    if (error || !real_folder.is_absolute()) continue;
    if (path_inside(real, real_folder)) return real;
  }
  return fail(std::string(refusal));
}

Result<fs::path> resolve_in_scope(const fs::path& path, const FileScope& scope,
                                  std::string_view refusal) {
  auto real = resolve_inside(path, scope.folders, refusal);
  std::error_code error;
  if (real) {
    for (const fs::path& folder : scope.withheld) {
      const fs::path real_folder = fs::weakly_canonical(folder, error);
      if (!error && real_folder.is_absolute() && path_inside(*real, real_folder)) {
        real = fail(std::string(refusal));
        break;
      }
    }
  }
  if (real || !path.is_absolute()) return real;
  const fs::path wanted = fs::canonical(path, error);
  if (error) return real;
  for (const fs::path& file : scope.files)
    if (fs::weakly_canonical(file, error) == wanted && !error) return wanted;
  return real;
}

std::string file_mime_type(const fs::path& path) {
  static const std::map<std::string, std::string> types = {
      {".jpg", "image/jpeg"},  {".jpeg", "image/jpeg"}, {".png", "image/png"},
      {".gif", "image/gif"},   {".webp", "image/webp"}, {".bmp", "image/bmp"},
      {".avif", "image/avif"}, {".heic", "image/heic"}, {".heif", "image/heif"},
      {".tif", "image/tiff"},  {".tiff", "image/tiff"}, {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"}, {".mp4", "video/mp4"},  {".m4v", "video/mp4"},
      {".mov", "video/quicktime"}, {".webm", "video/webm"}, {".mkv", "video/x-matroska"},
      {".pdf", "application/pdf"}, {".txt", "text/plain; charset=utf-8"},
  };
  std::string ext = path.extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  auto found = types.find(ext);
  return found == types.end() ? "application/octet-stream" : found->second;
}

std::optional<std::string> percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hex(text[i + 1]), low = hex(text[i + 2]);
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace velmora::platform
