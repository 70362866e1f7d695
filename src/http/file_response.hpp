// Answering with a file from disk: one byte range per request (RFC 7233: 206 with
// Content-Range, 416 for a range past the end, Accept-Ranges, Content-Length, If-Range
// against the ETag or Last-Modified), sent by the kernel straight from the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "http/http_exchange.hpp"

namespace velmora::http {

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

// What a Range header asks of a file of `size` bytes: nothing (the whole file: no
// header, another unit, several ranges or bad syntax), one range, or a range that
// cannot be satisfied.
struct RangeRequest {
  enum class Kind { whole, range, unsatisfiable } kind = Kind::whole;
  ByteRange range;
};
[[nodiscard]] RangeRequest parse_range(std::string_view header, std::uint64_t size);

// Content-Disposition with the name twice: an ASCII stand-in in `filename` and the
// exact UTF-8 name in `filename*`.
[[nodiscard]] std::string content_disposition(std::string_view kind, std::string_view filename);

// "image/jpeg", "video/mp4", ..., else "application/octet-stream".
[[nodiscard]] std::string_view content_type_for(const std::filesystem::path& path);

struct FileServed {
  bool ok = false;              // false: the file could not be opened
  std::uint64_t first_byte = 0;  // where the answer starts (0 for a whole file)
};

// Serves `path` (the answer holds the open file; the kernel sends it).
FileServed serve_file(const Request& req, Response& res, const std::filesystem::path& path,
                      std::string_view content_type, std::string_view disposition);

}  // namespace velmora::http
