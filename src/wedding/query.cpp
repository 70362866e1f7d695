#include "wedding/query.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>

#include "text/months.hpp"
#include "text/turkish.hpp"
#include "text/unicode.hpp"

namespace velmora::wedding {
namespace {

using text::contains;
using text::fold_turkish;
using text::fold_turkish_i;
using text::trim;

// In the comparison fold: «düğün» and «dugun», «bahçe» and «bahce» are one word each.
constexpr std::array<std::string_view, 11> kVenueKeywords = {
    "hotel", "otel", "salon", "dugun", "villa", "bahce", "resort", "palace", "garden", "davet", "balo",
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return !s.empty();
}

std::string digits_of(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (is_digit(c)) out += c;
  }
  return out;
}

int to_int(std::string_view digits) {
  int value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

std::size_t digit_runs(std::string_view s) {
  std::size_t runs = 0;
  bool in_run = false;
  for (char c : s) {
    if (is_digit(c) && !in_run) ++runs;
    in_run = is_digit(c);
  }
  return runs;
}

// Every occurrence of `what` removed, left to right, in one pass over the text.
void remove_all(std::string& s, std::string_view what) {
  if (what.empty()) return;
  std::size_t pos = s.find(what);
  if (pos == std::string::npos) return;
  std::string out;
  out.reserve(s.size());
  std::size_t from = 0;
  for (; pos != std::string::npos; pos = s.find(what, from)) {
    out.append(s, from, pos - from);
    from = pos + what.size();
  }
  out.append(s, from);
  s = std::move(out);
}

// The text with each month word, in any letter case (matched in the month fold, also
// inside longer words), replaced by one space; one pass per table row.
std::string blank_month_words(std::string_view s) {
  std::string out(s);
  text::FoldedText folded = text::fold_turkish_i_mapped(out);
  for (const text::MonthWord& month : text::kMonthWords) {
    std::size_t pos = folded.text.find(month.folded);
    if (pos == std::string::npos) continue;
    std::string next;
    next.reserve(out.size());
    std::size_t from = 0;  // in `out`
    for (; pos != std::string::npos; pos = folded.text.find(month.folded, pos + month.folded.size())) {
      const std::size_t begin = folded.source_begin[pos];
      if (begin < from) continue;  // inside a character already replaced
      next.append(out, from, begin - from);
      next += ' ';
      from = folded.source_end[pos + month.folded.size() - 1];
    }
    next.append(out, from);
    out = std::move(next);
    folded = text::fold_turkish_i_mapped(out);
  }
  return out;
}

// Tokens of a lower-cased text for the month-name route: cut at whitespace and at
// "-", ".", "/" and "_"; empty tokens dropped.
std::vector<std::string_view> date_tokens(std::string_view s) {
  std::vector<std::string_view> tokens;
  for (std::string_view word : text::words(s)) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= word.size(); ++i) {
      if (i == word.size() || word[i] == '-' || word[i] == '.' || word[i] == '/' || word[i] == '_') {
        if (i > start) tokens.push_back(word.substr(start, i - start));
        start = i + 1;
      }
    }
  }
  return tokens;
}

int current_year(const Clock& clock) { return utc_tm(clock.now()).tm_year + 1900; }

std::optional<std::string> date_from_month_word(std::string_view lowered, const Clock& clock) {
  const text::MonthWord* month = text::month_in_folded(lowered);
  // The day search does not depend on the month, so the first month word found decides.
  if (month == nullptr) return std::nullopt;
  const auto tokens = date_tokens(lowered);
  std::optional<int> day;
  for (std::string_view token : tokens) {
    const std::string d = digits_of(token);
    if ((d.size() == 1 || d.size() == 2) && to_int(d) >= 1 && to_int(d) <= 31) {
      day = to_int(d);
      break;
    }
  }
  if (!day) return std::nullopt;
  std::optional<int> year;
  for (std::string_view token : tokens) {
    const std::string d = digits_of(token);
    if (d.size() == 4 && to_int(d) >= 2020 && to_int(d) <= 2035) {
      year = to_int(d);
      break;
    }
  }
  return fmt::format("{:04}-{:02}-{:02}", year.value_or(current_year(clock)), month->number, *day);
}

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool valid_day(int y, int m, int d) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  return d <= kDays[m - 1] + (m == 2 && is_leap(y) ? 1 : 0);
}

// Reads a date at the start of `s`: `order` names the fields ('Y', 'm', 'd') in the
// order they appear, between single `sep` characters. The year takes four digits, the
// month and day one or two; the date must be a real calendar day. Answers the date and
// the bytes it took.
std::optional<std::pair<std::string, std::size_t>> read_date_at(std::string_view s, char sep, std::string_view order) {
  int y = 0, m = 0, d = 0;
  std::size_t pos = 0;
  for (std::size_t field = 0; field < order.size(); ++field) {
    if (field > 0) {
      if (pos >= s.size() || s[pos] != sep) return std::nullopt;
      ++pos;
    }
    std::size_t end = pos;
    while (end < s.size() && is_digit(s[end])) ++end;
    const std::size_t n = end - pos;
    const bool year = order[field] == 'Y';
    if (year ? n != 4 : (n < 1 || n > 2)) return std::nullopt;
    const int value = to_int(s.substr(pos, n));
    (year ? y : order[field] == 'm' ? m : d) = value;
    pos = end;
  }
  if (!valid_day(y, m, d)) return std::nullopt;
  return std::pair{fmt::format("{:04}-{:02}-{:02}", y, m, d), pos};
}

// The numeric forms, day first as Turkish is written: YYYY-MM-DD, D.M.YYYY, D/M/YYYY,
// D-M-YYYY.
std::optional<std::pair<std::string, std::size_t>> numeric_date_at(std::string_view s) {
  if (auto d = read_date_at(s, '-', "Ymd")) return d;
  if (auto d = read_date_at(s, '.', "dmY")) return d;
  if (auto d = read_date_at(s, '/', "dmY")) return d;
  return read_date_at(s, '-', "dmY");
}

std::optional<std::string> whole_numeric_date(std::string_view trimmed) {
  auto d = numeric_date_at(trimmed);
  if (!d || d->second != trimmed.size()) return std::nullopt;
  return std::move(d->first);
}

// The first numeric date anywhere in the text that stands apart from other digits
// («24.06.2026 Grand Otel», «Grand Otel, 24/06/2026»). An impossible day such as
// «31.02.2026» is no date.
std::optional<std::string> numeric_date_in(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!is_digit(s[i]) || (i > 0 && is_digit(s[i - 1]))) continue;
    // Each field reads every digit in its run, so the date never ends inside a number.
    if (auto d = numeric_date_at(s.substr(i))) return std::move(d->first);
  }
  return std::nullopt;
}

bool has_venue_keyword(std::string_view lowered) {
  for (std::string_view keyword : kVenueKeywords) {
    if (contains(lowered, keyword)) return true;
  }
  return false;
}

// Without a venue keyword, the rest of the text is a venue only when it reads like one.
bool reads_like_venue(std::string_view s) {
  if (s.size() < 3 || is_only_date_text(s)) return false;
  const auto ws = text::words(s);
  if (ws.size() == 1) return ws.front().size() >= 4;
  for (std::string_view w : ws) {
    if (w.size() >= 3) return true;
  }
  return false;
}

}  // namespace

bool looks_like_date_text(std::string_view lowered) {
  if (text::month_in_folded(lowered) != nullptr) return true;
  if (lowered.find_first_of(".-/") != std::string_view::npos) return true;
  const std::size_t runs = digit_runs(lowered);
  if (runs == 0) return false;
  if (text::word_count(lowered) > 3) return false;
  return runs >= 2;
}

std::string strip_date_words(std::string_view input) {
  const std::string s = blank_month_words(text::first_scalars(input, kParsedTextChars));
  std::string out;
  for (std::string_view w : text::words(s)) {
    if (all_digits(w) && (w.size() <= 2 || w.size() == 4)) continue;
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

bool is_only_date_text(std::string_view input) {
  const std::string_view s = text::first_scalars(input, kParsedTextChars);
  return looks_like_date_text(fold_turkish_i(s)) && strip_date_words(s).size() < 3;
}

std::string extract_date_from_text(std::string_view input, const Clock& clock, NumericDates numeric) {
  const std::string_view s = text::first_scalars(input, kParsedTextChars);
  const std::string_view trimmed = trim(s);
  // A numeric date is a real calendar day and comes before a month word, which may be a
  // name («Nisan») or part of another word («ekimde»).
  auto date = numeric == NumericDates::anywhere ? numeric_date_in(trimmed) : whole_numeric_date(trimmed);
  if (!date) date = date_from_month_word(fold_turkish_i(s), clock);
  return date ? std::move(*date) : std::string(trimmed);
}

bool is_calendar_date(std::string_view s) {
  if (s.size() != 10) return false;
  const auto d = read_date_at(s, '-', "Ymd");
  return d && d->second == s.size();
}

ParsedWeddingQuery parse_wedding_query(std::string_view input, const Clock& clock) {
  ParsedWeddingQuery out;
  const std::string_view t = trim(text::first_scalars(input, kParsedTextChars));
  if (looks_like_date_text(fold_turkish_i(t))) {
    out.date_text = std::string(t);
    out.date = extract_date_from_text(t, clock);
  }
  std::string stripped = strip_date_words(t);
  if (has_venue_keyword(fold_turkish(t))) {
    out.venue = stripped.size() >= 3 ? std::move(stripped) : std::string(t);
  } else if (reads_like_venue(stripped)) {
    out.venue = std::move(stripped);
  }
  std::string rest(t);
  if (out.venue) {
    for (std::string_view word : text::words(*out.venue)) remove_all(rest, word);
  }
  const std::string names(trim(strip_date_words(rest)));
  if (names.size() >= 3 && !is_only_date_text(names)) out.names = names;
  return out;
}

bool has_real_date(const ParsedWeddingQuery& parsed) { return parsed.date && is_calendar_date(*parsed.date); }

SearchTextAssessment assess_search_text(const ParsedWeddingQuery& parsed, std::string_view input) {
  SearchTextAssessment a;
  a.missing_date = !has_real_date(parsed);
  a.missing_venue = !parsed.venue || trim(*parsed.venue).size() < 3;
  bool name_word = false;
  if (parsed.names) {
    for (std::string_view w : text::words(*parsed.names)) name_word = name_word || w.size() >= 2;
  }
  a.missing_names = !name_word && text::word_count(input) < 5;
  return a;
}

SearchTextAssessment assess_search_text(std::string_view input, const Clock& clock) {
  return assess_search_text(parse_wedding_query(input, clock), input);
}

}  // namespace velmora::wedding
