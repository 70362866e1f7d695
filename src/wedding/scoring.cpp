#include "wedding/scoring.hpp"

#include "text/turkish.hpp"
#include "text/unicode.hpp"
#include "wedding/query.hpp"

namespace velmora::wedding {
namespace {

using text::contains;
using text::is_blank;
using text::fold_turkish;

constexpr double kSameDate = 40, kSameMonthDay = 35, kSameMonth = 20;
constexpr double kVenueContained = 30, kVenueWord = 10;
constexpr double kHallEqual = 20, kHallContained = 15;
constexpr double kRankedName = 15;
constexpr double kFallbackVenue = 30, kFallbackVenueWord = 15, kFallbackName = 20;

// A query part or a wedding field that takes part in the tests.
std::optional<std::string_view> usable(const std::optional<std::string>& s) {
  if (!s || is_blank(*s)) return std::nullopt;
  return std::string_view(*s);
}

template <class Record>
bool scores_venue(const Record& w) { return !is_blank(w.venue) && w.venue != kDefaultVenueLabel; }

std::vector<std::string_view> split_dashes(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '-') {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

double score_date_match(std::string_view wedding_date, std::string_view query_date) {
  if (wedding_date == query_date) return kSameDate;
  const auto w = split_dashes(wedding_date);
  const auto q = split_dashes(query_date);
  if (w.size() == 3 && q.size() == 3 && w[1] == q[1]) return w[2] == q[2] ? kSameMonthDay : kSameMonth;
  if (contains(wedding_date, query_date) || contains(query_date, wedding_date)) return kSameMonth;
  return 0;
}

double score_hall_match(std::string_view hall, std::string_view query) {
  if (hall == query) return kHallEqual;
  if (contains(query, hall) || contains(hall, query)) return kHallContained;
  return 0;
}

WeddingScorer::WeddingScorer(const std::optional<std::string>& date, const std::optional<std::string>& venue,
                             const std::optional<std::string>& names, const Clock& clock) {
  if (auto d = usable(date)) date_ = extract_date_from_text(*d, clock);
  if (auto v = usable(venue); v && !is_only_date_text(*v)) {
    venue_ = fold_turkish(text::first_scalars(*v, kParsedTextChars));
    for (std::string_view word : text::words(*venue_)) {
      if (word.size() >= 3) venue_words_.emplace_back(word);
    }
  }
  if (auto n = usable(names); n && !is_only_date_text(*n)) names_ = fold_turkish(text::first_scalars(*n, kParsedTextChars));
}

template <class Record>
double WeddingScorer::score(const Record& w) const {
  double score = 0;
  if (date_) score += score_date_match(w.date, *date_);
  const auto hall = usable(w.hall);
  const std::string lowered_hall = hall && (venue_ || names_) ? fold_turkish(*hall) : std::string();
  if (venue_) {
    if (scores_venue(w)) {
      const std::string lw = fold_turkish(w.venue);
      if (contains(lw, *venue_) || contains(*venue_, lw)) {
        score += kVenueContained;
      } else {
        for (const std::string& word : venue_words_) {
          if (contains(lw, word)) score += kVenueWord;
        }
      }
    }
    if (hall) score += score_hall_match(lowered_hall, *venue_);
  }
  if (names_) {
    if (auto bride = usable(w.bride_name); bride && contains(*names_, fold_turkish(*bride))) score += kRankedName;
    if (auto groom = usable(w.groom_name); groom && contains(*names_, fold_turkish(*groom))) score += kRankedName;
    if (hall) score += score_hall_match(lowered_hall, *names_);
  }
  return score;
}

double score_wedding(const Wedding& w, const std::optional<std::string>& date, const std::optional<std::string>& venue,
                     const std::optional<std::string>& names, const Clock& clock) {
  return WeddingScorer(date, venue, names, clock).score(w);
}

NameWordScorer::NameWordScorer(std::string_view lowered)
    : text_(lowered), several_words_(text::word_count(lowered) >= 2) {}

template <class Record>
double NameWordScorer::score(const Record& w) const {
  double score = 0;
  if (scores_venue(w)) {
    const std::string lw = fold_turkish(w.venue);
    if (contains(text_, lw)) {
      score += kFallbackVenue;
    } else if (several_words_) {
      for (std::string_view word : text::words(lw)) {
        if (word.size() >= 6 && contains(text_, word)) {
          score += kFallbackVenueWord;
          break;
        }
      }
    }
  }
  for (const auto* name : {&w.bride_name, &w.groom_name}) {
    if (auto n = usable(*name)) {
      const std::string ln = fold_turkish(*n);
      if (ln.size() >= 3 && contains(text_, ln)) score += kFallbackName;
    }
  }
  return score;
}

double score_name_words(const Wedding& w, std::string_view lowered) { return NameWordScorer(lowered).score(w); }

template double WeddingScorer::score(const Wedding&) const;
template double WeddingScorer::score(const MatchFields&) const;
template double NameWordScorer::score(const Wedding&) const;
template double NameWordScorer::score(const MatchFields&) const;

}  // namespace velmora::wedding
