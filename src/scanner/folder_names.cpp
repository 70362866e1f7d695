#include "scanner/folder_names.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <vector>

#include "text/months.hpp"
#include "text/turkish.hpp"
#include "text/unicode.hpp"
#include "wedding/query.hpp"

namespace velmora::scanner {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An unsigned 32-bit decimal: an optional "+", then ASCII digits only.
std::optional<std::uint32_t> read_number(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool in_range(std::optional<std::uint32_t> v, std::uint32_t lo, std::uint32_t hi) {
  return v && *v >= lo && *v <= hi;
}

// The date of a day, month and year read from a name, when it is a real calendar day
// of the years 2020 to 2035.
std::optional<std::string> build_date(std::optional<std::uint32_t> day, std::optional<std::uint32_t> month,
                                      std::optional<std::uint32_t> year) {
  if (!in_range(day, 1, 31) || !in_range(month, 1, 12) || !in_range(year, 2020, 2035)) return std::nullopt;
  std::string date = fmt::format("{:04}-{:02}-{:02}", *year, *month, *day);
  if (!wedding::is_calendar_date(date)) return std::nullopt;
  return date;
}

// The first ten bytes when they are a real calendar day "%Y-%m-%d".
std::optional<std::string> leading_calendar_date(std::string_view s) {
  if (s.size() < 10 || !wedding::is_calendar_date(s.substr(0, 10))) return std::nullopt;
  return std::string(s.substr(0, 10));
}

template <class IsSeparator>
std::vector<std::string_view> split(std::string_view s, IsSeparator is_separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || is_separator(s[i])) {
      pieces.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return pieces;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator, std::size_t from = 0) {
  std::string out;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (i > from) out += separator;
    out += parts[i];
  }
  return out;
}

// Form 2: «15 Haziran 2024 Elif Kerem Grand Otel».
std::optional<ParsedFolderName> parse_month_word_form(std::string_view t) {
  std::vector<std::string_view> tokens;
  for (std::string_view piece : split(t, [](char c) { return c == ' ' || c == '-' || c == '_'; })) {
    piece = text::trim(piece);
    if (!piece.empty()) tokens.push_back(piece);
  }
  if (tokens.size() < 3) return std::nullopt;
  const auto month = text::month_of_word(tokens[1]);
  if (!month) return std::nullopt;
  auto date = build_date(read_number(tokens[0]), *month, read_number(tokens[2]));
  if (!date) return std::nullopt;

  std::vector<std::string> names;
  for (std::size_t i = 3; i < tokens.size(); ++i) names.push_back(text::capitalize_word_turkish(tokens[i]));
  ParsedFolderName parsed{std::move(*date), std::string(kDefaultVenue), {}, {}};
  switch (names.size()) {
    case 0:
      break;
    case 1:
      parsed.venue = names[0];
      parsed.groom_name = names[0];
      break;
    case 2:
      parsed.groom_name = join(names, " ");
      break;
    default:
      parsed.bride_name = names[0];
      parsed.groom_name = names[1];
      parsed.venue = join(names, " ", 2);
  }
  return parsed;
}

// Form 3: «2024-06-15 Elif & Kerem», any four-digit year.
std::optional<ParsedFolderName> parse_iso_prefix_form(std::string_view t) {
  if (t.size() <= 9) return std::nullopt;
  auto date = leading_calendar_date(t);
  if (!date) return std::nullopt;
  return parse_couple_names(*date, t.substr(10));
}

// Form 4: «15.06.2024», «15_06_2024_Elif_Kerem».
std::optional<ParsedFolderName> parse_numeric_form(std::string_view t) {
  for (char separator : {'.', '-', '_'}) {
    const auto pieces = split(t, [separator](char c) { return c == separator; });
    if (pieces.size() < 3) continue;
    auto date = build_date(read_number(pieces[0]), read_number(pieces[1]), read_number(pieces[2]));
    if (!date) continue;
    std::string rest;
    for (std::size_t i = 3; i < pieces.size(); ++i) {
      if (i > 3) rest += separator;
      rest += pieces[i];
    }
    return parse_couple_names(*date, rest);
  }
  return std::nullopt;
}

}  // namespace

std::optional<DatedFolderName> parse_dated_folder_name(std::string_view name) {
  const std::string_view t = text::trim(name);
  if (t.size() <= 9 || t[4] != '_' || t[7] != '_') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!is_digit(t[i])) return std::nullopt;
  auto date =
      build_date(read_number(t.substr(8, 2)), read_number(t.substr(5, 2)), read_number(t.substr(0, 4)));
  if (!date) return std::nullopt;
  std::string_view label = text::trim(t.substr(10));
  if (!label.empty() && (label[0] == '_' || label[0] == '-' || label[0] == ' ' || label[0] == '.'))
    label = text::trim(label.substr(1));
  return DatedFolderName{std::move(*date), std::string(label)};
}

ParsedFolderName parse_couple_names(std::string_view date, std::string_view text_after) {
  ParsedFolderName parsed{std::string(date), std::string(kDefaultVenue), {}, {}};
  std::string_view s = text_after;
  while (!s.empty() && (s[0] == ' ' || s[0] == '-' || s[0] == '.' || s[0] == '_')) s.remove_prefix(1);
  s = text::trim(s);
  if (s.empty()) return parsed;

  std::vector<std::string> parts;
  for (std::string_view piece : split(s, [](char c) { return c == '-' || c == '_' || c == '|'; })) {
    std::string word = text::capitalize_word_turkish(text::trim(piece));
    if (!word.empty()) parts.push_back(std::move(word));
  }
  if (parts.size() >= 2) {
    parsed.venue = parts[0];
    parsed.bride_name = parts[1];
    if (parts.size() >= 3) parsed.groom_name = parts[2];
    return parsed;
  }
  if (s.find('&') != std::string_view::npos) {
    std::vector<std::string> names;
    for (std::string_view piece : split(s, [](char c) { return c == '&'; })) {
      std::string word = text::capitalize_word_turkish(text::trim(piece));
      if (!word.empty()) names.push_back(std::move(word));
    }
    if (!names.empty()) parsed.bride_name = names[0];
    if (names.size() >= 2) parsed.groom_name = names[1];
    return parsed;
  }
  parsed.venue = text::title_case_turkish(s);
  return parsed;
}

std::optional<ParsedFolderName> parse_folder_name(std::string_view name, const Clock& clock) {
  const std::string_view t = text::trim(name);
  if (t.empty()) return std::nullopt;
  if (auto dated = parse_dated_folder_name(t)) return parse_couple_names(dated->date, dated->label);
  if (auto parsed = parse_month_word_form(t)) return parsed;
  if (auto parsed = parse_iso_prefix_form(t)) return parsed;
  if (auto parsed = parse_numeric_form(t)) return parsed;
  if (auto date = date_from_folder_text(t, clock)) return parse_couple_names(*date, "");
  return std::nullopt;
}

std::optional<std::string> date_from_folder_text(std::string_view name, const Clock& clock) {
  return leading_calendar_date(wedding::extract_date_from_text(name, clock, wedding::NumericDates::whole_text));
}

bool contains_month_word(std::string_view name) {
  return text::month_in_folded(text::fold_turkish_i(name)) != nullptr;
}

bool is_ignored_folder_name(std::string_view name) {
  if (name.starts_with('.')) return true;
  const std::string lower = text::to_lower(name);
  return lower == "__macosx" || lower == "thumbs.db" || lower == "node_modules";
}

bool is_year_folder_name(std::string_view name) {
  return name.size() == 4 && is_digit(name[0]) && is_digit(name[1]) && is_digit(name[2]) && is_digit(name[3]);
}

}  // namespace velmora::scanner
