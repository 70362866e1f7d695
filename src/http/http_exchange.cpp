/*
 * Answers lookups on a parsed request, fills in a response and splits form text into pairs.
 * Parameter keys compare byte for byte, while header names of requests and responses both go
 * through same_name. The three body setters exclude one another: each clears the other two kinds,
 * so the last call decides what is sent. Status and headers stay untouched by them.
 */
#include "http/http_exchange.hpp"

#include <algorithm>

#include "core/url.hpp"

namespace velmora::http {

namespace {

// Folds only A-Z, by adding 32 ('C' is 67, 'c' is 99), so the result does not depend on the
// locale.
bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// Form and query text: "+" is a space, the rest percent-decoded ("%2B" stays a "+").
std::string form_decode(std::string_view s) {
  if (s.find('+') == std::string_view::npos) return percent_decode(s);
  // The plus signs must go before percent-decoding: "a+b%2Bc" becomes "a b%2Bc", then "a b+c". The
  // other way round, the decoded "+" would turn into a space too.
  std::string spaced(s);
  std::ranges::replace(spaced, '+', ' ');
  return percent_decode(spaced);
}

}  // namespace

bool Request::has_param(std::string_view key) const {
  return std::ranges::any_of(params, [&](const auto& p) { return p.first == key; });
}

std::string Request::get_param_value(std::string_view key, std::size_t i) const {
  // `i` counts down only on a matching key. With a=1&b=2&a=3 and i = 1, the first "a" lowers it to
  // 0, "b" leaves it alone, and the second "a" returns "3".
  for (const auto& [k, v] : params)
    if (k == key && i-- == 0) return v;
  return {};
}

std::size_t Request::get_param_value_count(std::string_view key) const {
  return static_cast<std::size_t>(std::ranges::count_if(params, [&](const auto& p) { return p.first == key; }));
}

bool Request::has_header(std::string_view name) const {
  return std::ranges::any_of(headers, [&](const auto& h) { return same_name(h.first, name); });
}

std::string Request::get_header_value(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (same_name(k, name)) return v;
  return {};
}

void Response::set_header(std::string_view name, std::string value) {
  headers.emplace_back(std::string(name), std::move(value));
}

bool Response::has_header(std::string_view name) const {
  return std::ranges::any_of(headers, [&](const auto& h) { return same_name(h.first, name); });
}

void Response::set_content(std::string text, std::string_view type) {
  body = std::move(text);
  content_type = std::string(type);
  file.reset();
  stream.reset();
}

void Response::set_file(std::shared_ptr<UniqueFd> fd, std::uint64_t offset,
                        std::uint64_t length, std::string_view type) {
  body.clear();
  content_type = std::string(type);
  file = FileRange{std::move(fd), offset, length};
  stream.reset();
}

void Response::set_stream(std::uint64_t size, std::string_view type, StreamReader read) {
  body.clear();
  content_type = std::string(type);
  file.reset();
  stream = Stream{size, std::move(read)};
}

void parse_form(std::string_view text, std::vector<std::pair<std::string, std::string>>& out) {
  while (!text.empty()) {
    const auto amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    // Without the npos check, amp + 1 would wrap to 0 and the last pair would be read forever.
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    // Splits at the first "=": "a=1=2" gives "a" and "1=2", and a bare "a" gets an empty value.
    out.emplace_back(form_decode(pair.substr(0, eq)),
                     eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1)));
  }
}

}  // namespace velmora::http
