// The decision layer of the wedding matcher: whether a customer's text names the
// wedding a conversation is tied to (match_message_to_wedding), and whether a best
// match is safe to act on (is_confident_match).
#pragma once

#include <string_view>
#include <variant>

#include "core/clock.hpp"
#include "db/sqlite.hpp"
#include "wedding/query.hpp"

namespace velmora::wedding {

namespace outcome {
// The text lacks what the workspace kind needs for a search.
struct NeedDetails {
  SearchTextAssessment assessment;
  bool operator==(const NeedDetails&) const = default;
};
// No wedding found, or the search failed.
struct NoMatch {
  bool operator==(const NoMatch&) const = default;
};
// The best two matches are less than 25 apart.
struct Ambiguous {
  bool operator==(const Ambiguous&) const = default;
};
// The best match is another wedding than the expected one.
struct OtherWedding {
  bool operator==(const OtherWedding&) const = default;
};
// The expected wedding is the best match, without enough confidence.
struct Unconfirmed {
  double score;
  bool operator==(const Unconfirmed&) const = default;
};
// The expected wedding is the best match, confidently.
struct Confirmed {
  bool operator==(const Confirmed&) const = default;
};
}  // namespace outcome

using MessageMatchOutcome = std::variant<outcome::NeedDetails, outcome::NoMatch, outcome::Ambiguous,
                                         outcome::OtherWedding, outcome::Unconfirmed, outcome::Confirmed>;

inline constexpr double kNeverConfident = 50.0;    // below: never confident
inline constexpr double kRelaxedConfident = 60.0;  // from here the first test relaxes
inline constexpr double kAlwaysConfident = 70.0;   // from here: always confident
inline constexpr double kAskConfidence = 55.0;     // below: unconfirmed without asking
inline constexpr double kAmbiguousGap = 25.0;

// The studio kind of the setting `workspace_preset`: the five other kinds exactly as
// written (after trimming), "wedding" for anything else.
[[nodiscard]] std::string_view normalize_workspace_kind(std::string_view preset);

// Whether the best score `score` of a search with `search_text`, reached in a
// conversation whose newest message is `message` (may be empty), is safe to act on.
[[nodiscard]] bool is_confident_match(std::string_view message, std::string_view search_text, double score,
                                      const Clock& clock = system_clock());

// Never fails: a failed search reads as NoMatch. `workspace_preset` is the raw setting.
[[nodiscard]] MessageMatchOutcome match_message_to_wedding(db::Connection& conn, std::string_view workspace_preset,
                                                           std::string_view text, std::string_view expected_id,
                                                           const Clock& clock = system_clock());

}  // namespace velmora::wedding
