/*
 * Turns a file on disk into an HTTP answer, whole or as one byte range. serve_file opens the file
 * and takes its size and time from the open descriptor, lets parse_range interpret the Range
 * header against that size, and drops the range if If-Range names another state of the file. It
 * then fills in status and headers and passes the descriptor to the response. The other functions
 * build header values for it or for its callers.
 */
#include "http/file_response.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <charconv>
#include <ctime>
#include <memory>

#include "core/url.hpp"
#include "text/unicode.hpp"

namespace velmora::http {

namespace {

constexpr std::uint64_t kReadAheadFrom = 64 * 1024;

// Accepts only a string that is a number from end to end: an empty one, "12x", "-1" or a value
// over 64 bits gives nullopt.
std::optional<std::uint64_t> read_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Day and month names come from fixed tables because HTTP wants English ones whatever the locale.
// The exact text matters: serve_file compares If-Range with it.
std::string http_date(std::time_t t) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} GMT", kDays[tm.tm_wday], tm.tm_mday,
                     kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace

// For 1000 bytes, "bytes=0-499" gives 0 to 499, "bytes=500-" gives 500 to 999, "bytes=-200" gives
// 800 to 999, and "bytes=1000-" is unsatisfiable.
RangeRequest parse_range(std::string_view header, std::uint64_t size) {
  RangeRequest whole;
  std::string_view h = text::trim(header);
  if (!h.starts_with("bytes=")) return whole;
  h.remove_prefix(6);
  h = text::trim(h);
  if (h.find(',') != std::string_view::npos) return whole;  // several ranges: the whole file
  const auto dash = h.find('-');
  if (dash == std::string_view::npos) return whole;
  const auto first_text = text::trim(h.substr(0, dash));
  const auto last_text = text::trim(h.substr(dash + 1));
  RangeRequest r{RangeRequest::Kind::range, {}};
  if (first_text.empty()) {  // the last N bytes
    const auto n = read_number(last_text);
    if (!n) return whole;
    // An empty file has no last byte, and size - 1 would wrap around, so this test must come
    // before the range is built.
    if (*n == 0 || size == 0) return {RangeRequest::Kind::unsatisfiable, {}};
    // Asking for more than the file holds gives the whole file, still as a range.
    r.range = {*n >= size ? 0 : size - *n, size - 1};
    return r;
  }
  const auto first = read_number(first_text);
  if (!first) return whole;
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!last_text.empty()) {
    const auto given = read_number(last_text);
    // Compared before the end is cut to the file's size, so "bytes=5-2" counts as bad syntax and
    // gets the whole file.
    if (!given || *given < *first) return whole;
    // An end past the file is allowed: "bytes=0-5000" of 1000 bytes becomes 0 to 999.
    last = std::min(*given, last);
  }
  // Also catches the empty file, for which last was set to 0 above only to avoid the wrap.
  if (*first >= size) return {RangeRequest::Kind::unsatisfiable, {}};
  r.range = {*first, last};
  return r;
}

std::string content_disposition(std::string_view kind, std::string_view filename) {
  std::string ascii;
  for (unsigned char c : filename) {
    // Quotes, backslashes and control characters would break the quoted string or the header line.
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\' || c == '/' || c == ';') {
      // In UTF-8 a character's first byte is below 0x80 or starts with the bits 11; continuation
      // bytes add nothing. So "ş.jpg", with a two-byte first letter, becomes "_.jpg".
      if (c < 0x80 || (c & 0xc0) == 0xc0) ascii += '_';  // one stand-in per character
    } else {
      ascii += static_cast<char>(c);
    }
  }
  return fmt::format("{}; filename=\"{}\"; filename*=UTF-8''{}", kind, ascii, percent_encode(filename));
}

std::string_view content_type_for(const std::filesystem::path& path) {
  // Lowered first, so "IMG.JPG" finds the same type as "img.jpg".
  const std::string ext = text::to_lower(path.extension().string());
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".jpg", "image/jpeg"},  {".jpeg", "image/jpeg"}, {".png", "image/png"},
      {".gif", "image/gif"},   {".webp", "image/webp"}, {".heic", "image/heic"},
      {".mp4", "video/mp4"},   {".m4v", "video/mp4"},   {".mov", "video/quicktime"},
      {".webm", "video/webm"}, {".zip", "application/zip"}, {".pdf", "application/pdf"}};
  for (const auto& [e, type] : kTypes)
    if (ext == e) return type;
  return "application/octet-stream";
}

// When it returns ok = false the response is untouched, and the caller can still answer with a
// page of its own. A 416 counts as served.
FileServed serve_file(const Request& req, Response& res,
                      const std::filesystem::path& path, std::string_view content_type,
                      std::string_view disposition) {
  auto file = std::make_shared<UniqueFd>(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  // Looking at the descriptor rather than the path ties size and time to the very file that is
  // sent, even if the path is replaced meanwhile.
  if (!*file || fstat(file->get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::string etag = fmt::format("\"{:x}-{:x}\"", size, static_cast<std::uint64_t>(st.st_mtime));
  const std::string modified = http_date(st.st_mtime);

  RangeRequest wanted = parse_range(req.get_header_value("Range"), size);
  // A resumed download must not join parts of two different files: unless the value equals our
  // ETag or date exactly, the whole file goes out with 200, even where the range alone would give
  // 416.
  if (req.has_header("If-Range")) {
    const std::string if_range = req.get_header_value("If-Range");
    if (if_range != etag && if_range != modified) wanted = {};
  }

  // Set before the range is judged, so the 416 answer carries them too.
  res.set_header("Accept-Ranges", "bytes");
  res.set_header("ETag", etag);
  res.set_header("Last-Modified", modified);
  res.set_header("Cache-Control", "private, no-transform");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  if (!disposition.empty()) res.set_header("Content-Disposition", std::string(disposition));

  if (wanted.kind == RangeRequest::Kind::unsatisfiable) {
    res.status = 416;
    res.set_header("Content-Range", fmt::format("bytes */{}", size));
    res.set_content("", "text/plain; charset=utf-8");
    return {true, size};
  }
  std::uint64_t first = 0;
  std::uint64_t length = size;
  if (wanted.kind == RangeRequest::Kind::range) {
    first = wanted.range.first;
    // Both ends are inclusive: 0 to 499 is 500 bytes.
    length = wanted.range.last - wanted.range.first + 1;
    res.status = 206;
    res.set_header("Content-Range",
                   fmt::format("bytes {}-{}/{}", wanted.range.first, wanted.range.last, size));
  } else {
    res.status = 200;
  }
  // The kernel copies the range from the file to the socket (sendfile); read-ahead pays
  // only for a long answer, not for a resumed download's probe of a few bytes.
  if (length > kReadAheadFrom) posix_fadvise(file->get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  res.set_file(std::move(file), first, length, content_type);
  return {true, first};
}

}  // namespace velmora::http
