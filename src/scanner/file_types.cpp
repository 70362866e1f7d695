#include "scanner/file_types.hpp"

#include <algorithm>
#include <array>

namespace velmora::scanner {
namespace {

constexpr std::array<std::string_view, 18> kPhoto{"jpg",  "jpeg", "png", "webp", "gif", "heic",
                                                  "heif", "bmp",  "tif", "tiff", "dng", "cr2",
                                                  "cr3",  "nef",  "arw", "raf",  "orf", "rw2"};
constexpr std::array<std::string_view, 11> kVideo{"mp4",  "mov", "m4v", "avi", "mkv", "mts",
                                                  "m2ts", "mxf", "wmv", "3gp", "webm"};
constexpr std::array<std::string_view, 8> kDocument{"pdf", "doc", "docx", "xls", "xlsx", "txt", "rtf", "odt"};
constexpr std::array<std::string_view, 4> kNeverIndexed{"Thumbs.db", "desktop.ini", "contact.json",
                                                        "iletisim.json"};

template <std::size_t N>
bool holds(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::string file_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

std::string_view file_type_for_extension(std::string_view extension) {
  if (holds(kPhoto, extension)) return "photo";
  if (holds(kVideo, extension)) return "video";
  if (holds(kDocument, extension)) return "document";
  return "file";
}

bool is_indexed_name(std::string_view name) {
  return !name.empty() && !name.starts_with('.') && !holds(kNeverIndexed, name);
}

}  // namespace velmora::scanner
