// The scoring half of the wedding matcher: how well one wedding fits a date, a venue
// and a names text, and the fallback that looks for single venue and name words.
// Scores are doubles built from small whole numbers; see the constants below.
//
// A wedding field or a query part that is empty or blank takes no part, like an absent
// one, and the import's placeholder venue "Düğün" earns no venue points.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "wedding/record.hpp"

namespace velmora::wedding {

// The label the folder import gives a project whose folder name names no venue.
inline constexpr std::string_view kDefaultVenueLabel = "Düğün";

// Kept matches of the ranking and of the fallback.
inline constexpr double kRankThreshold = 25.0;
inline constexpr double kFallbackThreshold = 35.0;

// 40 for identical dates, 35 for the same month and day, 20 for the same month or when
// one text contains the other, else 0.
[[nodiscard]] double score_date_match(std::string_view wedding_date, std::string_view query_date);

// Both texts folded (text::fold_turkish): 20 when equal, 15 when one contains the other, else 0.
[[nodiscard]] double score_hall_match(std::string_view hall, std::string_view query);

// A date, venue and names query prepared once and scored against many weddings.
class WeddingScorer {
 public:
  WeddingScorer(const std::optional<std::string>& date, const std::optional<std::string>& venue,
                const std::optional<std::string>& names, const Clock& clock = system_clock());
  // For a Wedding or its MatchFields.
  template <class Record>
  [[nodiscard]] double score(const Record& w) const;
  // False when no part takes part, so that nothing can score.
  [[nodiscard]] bool empty() const { return !date_ && !venue_ && !names_; }

 private:
  std::optional<std::string> date_;   // the date extracted from the date text
  std::optional<std::string> venue_;  // folded
  std::vector<std::string> venue_words_;
  std::optional<std::string> names_;  // folded
};

[[nodiscard]] double score_wedding(const Wedding& w, const std::optional<std::string>& date,
                                   const std::optional<std::string>& venue, const std::optional<std::string>& names,
                                   const Clock& clock = system_clock());

// The fallback score of a wedding against a folded text: the venue (whole or one
// long word) and the couple's names.
class NameWordScorer {
 public:
  explicit NameWordScorer(std::string_view lowered);
  template <class Record>
  [[nodiscard]] double score(const Record& w) const;

 private:
  std::string_view text_;
  bool several_words_;
};

[[nodiscard]] double score_name_words(const Wedding& w, std::string_view lowered);

// Indices into `list` with their scores, kept when the score reaches `threshold`,
// highest first; equal scores keep the order of the list.
struct Scored {
  std::size_t index;
  double score;
};
template <class Record, class Score>
[[nodiscard]] std::vector<Scored> rank_list(const std::vector<Record>& list, double threshold, Score&& score);

}  // namespace velmora::wedding

#include <algorithm>

template <class Record, class Score>
std::vector<velmora::wedding::Scored> velmora::wedding::rank_list(const std::vector<Record>& list, double threshold,
                                                                  Score&& score) {
  std::vector<Scored> kept;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const double s = score(list[i]);
    if (s >= threshold) kept.push_back({i, s});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
  return kept;
}
