// A request and its response as the route handlers see them (the download server's): a
// small seam of our own between the handlers and the HTTP engine underneath (http_engine).
//
// A request is complete when a handler sees it: the head parsed, the query and (for a
// form POST) the form fields decoded into params, in the order they came. A response
// is one of three bodies: a text held in memory, a range of an open file (sent by the
// kernel straight from the file), or a stream read piece by piece while it is sent.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/unique_fd.hpp"

namespace velmora::http {

struct Request {
  std::string method;  // "GET", "HEAD", "POST", ...
  std::string path;    // percent-decoded, without the query
  std::vector<std::pair<std::string, std::string>> params;   // query, then form fields
  std::vector<std::pair<std::string, std::string>> headers;  // as sent

  [[nodiscard]] bool has_param(std::string_view key) const;
  // The i-th value of `key`, or "" when there are not that many.
  [[nodiscard]] std::string get_param_value(std::string_view key, std::size_t i = 0) const;
  [[nodiscard]] std::size_t get_param_value_count(std::string_view key) const;
  // Header names compare without regard to letter case.
  [[nodiscard]] bool has_header(std::string_view name) const;
  [[nodiscard]] std::string get_header_value(std::string_view name) const;
};

// Fills `buffer` with up to `size` bytes of the stream at `position` (always where the
// previous call ended); answers how many, 0 at the end, or -1 to cut the answer short.
using StreamReader = std::function<long(std::uint64_t position, char* buffer, std::size_t size)>;

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string content_type;
  std::string body;

  struct FileRange {
    std::shared_ptr<UniqueFd> file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };
  struct Stream {
    std::uint64_t size = 0;
    StreamReader read;
  };
  std::optional<FileRange> file;
  std::optional<Stream> stream;

  // Adds a header (a second one of the same name travels too).
  void set_header(std::string_view name, std::string value);
  [[nodiscard]] bool has_header(std::string_view name) const;
  void set_content(std::string text, std::string_view type);
  void set_file(std::shared_ptr<UniqueFd> file, std::uint64_t offset, std::uint64_t length,
                std::string_view type);
  void set_stream(std::uint64_t size, std::string_view type, StreamReader read);
};

using Handler = std::function<void(const Request&, Response&)>;

// Decodes "a=1&b=%C3%A7+x" into its pairs, appended to `out` ("+" is a space).
void parse_form(std::string_view text, std::vector<std::pair<std::string, std::string>>& out);

}  // namespace velmora::http
