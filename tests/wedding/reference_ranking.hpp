// The straightforward free-text search, step by step as it reads: the whole register
// with its figures (one grouped join over the file index), every wedding scored, the
// kept ones sorted, and the fallback reading the register once more. The tests check
// that the fast search gives exactly its results; the benchmark measures both.
#pragma once

#include <algorithm>

#include "text/turkish.hpp"
#include "text/unicode.hpp"
#include "wedding/query.hpp"
#include "wedding/repository.hpp"
#include "wedding/scoring.hpp"

namespace velmora::wedding::reference {

inline Result<std::vector<WeddingMatch>> find_weddings_for_text(db::Connection& conn, std::string_view text,
                                                                const Clock& clock) {
  auto sorted = [](std::vector<WeddingMatch> m) {
    std::stable_sort(m.begin(), m.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
    return m;
  };
  const ParsedWeddingQuery parsed = parse_wedding_query(text, clock);
  auto weddings = query_weddings(conn);
  if (!weddings) return std::unexpected(weddings.error());
  std::vector<WeddingMatch> kept;
  for (const Wedding& w : *weddings) {
    const double s = score_wedding(w, parsed.date_text, parsed.venue, parsed.names, clock);
    if (s >= kRankThreshold) kept.push_back({w, s});
  }
  if (!kept.empty()) return sorted(std::move(kept));
  const std::string lowered = text::fold_turkish(text);
  if (text::word_count(lowered) < 2) return kept;
  weddings = query_weddings(conn);
  if (!weddings) return std::unexpected(weddings.error());
  for (const Wedding& w : *weddings) {
    const double s = score_name_words(w, lowered);
    if (s >= kFallbackThreshold) kept.push_back({w, s});
  }
  return sorted(std::move(kept));
}

}  // namespace velmora::wedding::reference
