// Ranking the register against a search: every wedding scored in memory, the kept ones
// (score 25 or more; 35 or more in the name-word fallback) best first, equal scores in
// register order. The register is read once without the file index; only the kept
// weddings are read again with their figures.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "wedding/record.hpp"

namespace velmora::wedding {

// The search of the command search_weddings: the three parts as the front end sent them.
[[nodiscard]] Result<std::vector<WeddingMatch>> rank_weddings(db::Connection& conn,
                                                              const std::optional<std::string>& date,
                                                              const std::optional<std::string>& venue,
                                                              const std::optional<std::string>& names,
                                                              const Clock& clock = system_clock());

// A free text cut into its parts and ranked; when nothing scores, the fallback looks for
// the venue and the couple's names as single words.
[[nodiscard]] Result<std::vector<WeddingMatch>> find_weddings_for_text(db::Connection& conn, std::string_view text,
                                                                       const Clock& clock = system_clock());

// The best matches of find_weddings_for_text as ids and scores only, without the
// figures; what the message matcher decides on.
struct RankedId {
  std::string id;
  double score;
};
[[nodiscard]] Result<std::vector<RankedId>> rank_ids_for_text(db::Connection& conn, std::string_view text,
                                                              const Clock& clock = system_clock());

}  // namespace velmora::wedding
