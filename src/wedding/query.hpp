// The reading half of the wedding matcher: a date found in free Turkish text, the text
// cut into its date, venue and names parts, and whether it holds enough to search with.
// Pure functions of their text; the clock gives only the current year.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"

namespace velmora::wedding {

struct ParsedWeddingQuery {
  std::optional<std::string> date_text;  // the whole trimmed text, when it looks like a date
  std::optional<std::string> date;       // extract_date_from_text of it; present with date_text
  std::optional<std::string> venue;
  std::optional<std::string> names;

  bool operator==(const ParsedWeddingQuery&) const = default;
};

// Each flag is set when that part must still be asked for.
struct SearchTextAssessment {
  bool missing_date = false;
  bool missing_venue = false;
  bool missing_names = false;

  bool operator==(const SearchTextAssessment&) const = default;
};

// How much of a text the parsing and the matching read: a customer message longer than
// this is stored whole, but only its beginning is taken to describe the wedding.
inline constexpr std::size_t kParsedTextChars = 4000;

// Month words are found in the month fold (text::fold_turkish_i), whichever i the
// keyboard gave them; venue keywords, like every comparison of venues and names, in the
// comparison fold (text::fold_turkish).

// For a text the caller has put in the month fold: a month word, ".", "/" or "-", or
// (in at most three words) two separate runs of digits.
[[nodiscard]] bool looks_like_date_text(std::string_view lowered);

// The text without its month words and its bare day and year numbers.
[[nodiscard]] std::string strip_date_words(std::string_view text);

// True when the text looks like a date and little (under 3 bytes) is left without it.
[[nodiscard]] bool is_only_date_text(std::string_view text);

// Where a numeric date (YYYY-MM-DD, or day first D.M.YYYY, D/M/YYYY, D-M-YYYY) counts:
// anywhere in a customer's text, or only as the whole text (the folder import, which
// reads the other parts of a folder name itself).
enum class NumericDates { anywhere, whole_text };

// A date in the form "%Y-%m-%d" found in the text («24.06.2026 Grand Otel», «5 ağustos»),
// or the trimmed text itself when none is found. A numeric date must be a real calendar
// day and wins over a month word; a day and month word without a year take the clock's
// current year.
[[nodiscard]] std::string extract_date_from_text(std::string_view text, const Clock& clock = system_clock(),
                                                 NumericDates numeric = NumericDates::anywhere);

// True for exactly ten characters "%Y-%m-%d" that name a real calendar day.
[[nodiscard]] bool is_calendar_date(std::string_view text);

[[nodiscard]] ParsedWeddingQuery parse_wedding_query(std::string_view text, const Clock& clock = system_clock());

// A parsed text counts as dated only when its date was really found: «ahmet-ayşe» has
// a hyphen and so a date text, but no date.
[[nodiscard]] bool has_real_date(const ParsedWeddingQuery& parsed);

[[nodiscard]] SearchTextAssessment assess_search_text(const ParsedWeddingQuery& parsed, std::string_view text);
[[nodiscard]] SearchTextAssessment assess_search_text(std::string_view text, const Clock& clock = system_clock());

}  // namespace velmora::wedding
