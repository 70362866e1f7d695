#include "wedding/matcher.hpp"

#include "text/turkish.hpp"
#include "text/unicode.hpp"
#include "wedding/ranking.hpp"

namespace velmora::wedding {

std::string_view normalize_workspace_kind(std::string_view preset) {
  const std::string_view t = text::trim(preset);
  for (std::string_view kind : {"video", "photo", "generic", "real_estate", "architecture"}) {
    if (t == kind) return kind;
  }
  return "wedding";
}

namespace {

using text::trim;

// A venue part to act on: 4 bytes or more, or two or more words.
bool usable_venue(const ParsedWeddingQuery& p) {
  if (!p.venue) return false;
  const std::string_view v = trim(*p.venue);
  return v.size() >= 4 || text::word_count(v) >= 2;
}

std::size_t name_words(const ParsedWeddingQuery& p, std::size_t min_bytes) {
  if (!p.names) return 0;
  std::size_t n = 0;
  for (std::string_view w : text::words(*p.names)) n += w.size() >= min_bytes ? 1 : 0;
  return n;
}

bool any(const SearchTextAssessment& a) { return a.missing_date || a.missing_venue || a.missing_names; }

}  // namespace

bool is_confident_match(std::string_view message, std::string_view search_text, double score, const Clock& clock) {
  if (score < kNeverConfident) return false;
  if (score >= kAlwaysConfident) return true;
  // Only the beginning of a long text is looked at, as the query parsing does.
  const std::string_view m = trim(text::first_scalars(message, kParsedTextChars));
  const std::string_view s = trim(text::first_scalars(search_text, kParsedTextChars));
  const std::string_view longer = s.size() > m.size() ? s : m;
  const ParsedWeddingQuery p = parse_wedding_query(longer, clock);
  const bool dated = has_real_date(p);
  const bool venue = usable_venue(p);
  if (dated) {
    const bool named = name_words(p, 2) >= 1;
    if (venue && named) return true;
    if (score >= kRelaxedConfident && (venue || named)) return true;
  }
  if (text::word_count(longer) < 2 && !dated) return false;
  const int parts = (dated ? 1 : 0) + (venue ? 1 : 0) + (name_words(p, 0) >= 2 ? 1 : 0);
  if (parts < 2) return false;
  if (any(assess_search_text(p, longer))) return false;
  return text::word_count(m) >= 2 || has_real_date(parse_wedding_query(m, clock));
}

MessageMatchOutcome match_message_to_wedding(db::Connection& conn, std::string_view workspace_preset,
                                             std::string_view input, std::string_view expected_id,
                                             const Clock& clock) {
  const std::string_view t = trim(text::first_scalars(trim(input), kParsedTextChars));
  const SearchTextAssessment a = assess_search_text(t, clock);
  if (t.empty()) return outcome::NeedDetails{a};
  const std::string_view kind = normalize_workspace_kind(workspace_preset);
  const bool site_kind = kind == "real_estate" || kind == "architecture";
  if (site_kind ? (a.missing_date || a.missing_venue) : any(a)) return outcome::NeedDetails{a};
  auto matches = rank_ids_for_text(conn, t, clock);
  if (!matches || matches->empty()) return outcome::NoMatch{};
  const auto& best = matches->front();
  if (matches->size() >= 2 && best.score - (*matches)[1].score < kAmbiguousGap) return outcome::Ambiguous{};
  if (best.id != expected_id) return outcome::OtherWedding{};
  if (best.score < kAskConfidence) return outcome::Unconfirmed{best.score};
  if (is_confident_match("", t, best.score, clock)) return outcome::Confirmed{};
  return outcome::Unconfirmed{best.score};
}

}  // namespace velmora::wedding
