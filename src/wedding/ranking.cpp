#include "wedding/ranking.hpp"

#include "text/turkish.hpp"
#include "text/unicode.hpp"
#include "wedding/query.hpp"
#include "wedding/repository.hpp"
#include "wedding/scoring.hpp"

namespace velmora::wedding {
namespace {

// The register with the kept weddings of a search.
struct Ranking {
  std::vector<MatchFields> weddings;
  std::vector<Scored> kept;
};

Result<Ranking> rank_text(db::Connection& conn, std::string_view text, const Clock& clock) {
  auto weddings = query_weddings_for_matching(conn);
  if (!weddings) return std::unexpected(weddings.error());
  const ParsedWeddingQuery parsed = parse_wedding_query(text, clock);
  const WeddingScorer scorer(parsed.date_text, parsed.venue, parsed.names, clock);
  std::vector<Scored> kept;
  if (!scorer.empty()) kept = rank_list(*weddings, kRankThreshold, [&](const MatchFields& w) { return scorer.score(w); });
  if (kept.empty()) {
    // The fallback reads the same register again; under the caller's lock it cannot
    // have changed, so the list in hand serves.
    const std::string lowered = text::fold_turkish(text::first_scalars(text, kParsedTextChars));
    if (text::word_count(lowered) >= 2) {
      const NameWordScorer fallback(lowered);
      kept = rank_list(*weddings, kFallbackThreshold, [&](const MatchFields& w) { return fallback.score(w); });
    }
  }
  return Ranking{std::move(*weddings), std::move(kept)};
}

Result<std::vector<WeddingMatch>> with_figures(db::Connection& conn, const Ranking& ranking) {
  std::vector<std::string_view> ids;
  ids.reserve(ranking.kept.size());
  for (const Scored& s : ranking.kept) ids.push_back(ranking.weddings[s.index].id);
  auto weddings = fetch_weddings(conn, ids);
  if (!weddings) return std::unexpected(weddings.error());
  std::vector<WeddingMatch> matches;
  matches.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) matches.push_back({std::move((*weddings)[i]), ranking.kept[i].score});
  return matches;
}

}  // namespace

Result<std::vector<WeddingMatch>> rank_weddings(db::Connection& conn, const std::optional<std::string>& date,
                                                const std::optional<std::string>& venue,
                                                const std::optional<std::string>& names, const Clock& clock) {
  const WeddingScorer scorer(date, venue, names, clock);
  auto weddings = query_weddings_for_matching(conn);
  if (!weddings) return std::unexpected(weddings.error());
  Ranking ranking{std::move(*weddings), {}};
  if (!scorer.empty()) {
    ranking.kept = rank_list(ranking.weddings, kRankThreshold, [&](const MatchFields& w) { return scorer.score(w); });
  }
  return with_figures(conn, ranking);
}

Result<std::vector<WeddingMatch>> find_weddings_for_text(db::Connection& conn, std::string_view text,
                                                         const Clock& clock) {
  auto ranking = rank_text(conn, text, clock);
  if (!ranking) return std::unexpected(ranking.error());
  return with_figures(conn, *ranking);
}

Result<std::vector<RankedId>> rank_ids_for_text(db::Connection& conn, std::string_view text, const Clock& clock) {
  auto ranking = rank_text(conn, text, clock);
  if (!ranking) return std::unexpected(ranking.error());
  std::vector<RankedId> out;
  out.reserve(ranking->kept.size());
  for (const Scored& s : ranking->kept) out.push_back({std::move(ranking->weddings[s.index].id), s.score});
  return out;
}

}  // namespace velmora::wedding
