#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/locale_cases.hpp"
#include "wedding/scoring.hpp"
#include "wedding/test_weddings.hpp"

namespace velmora::wedding {
namespace {

using std::nullopt;
using std::optional;
using std::string;

using Scoring = velmora::testing::LocaleTest<>;
VELMORA_INSTANTIATE_LOCALES(Scoring);

TEST_P(Scoring, DateMatch) {
  const std::vector<std::pair<string, double>> cases = {
      {"2026-06-24", 40}, {"2025-06-24", 35}, {"2026-06-25", 20}, {"2026-07-24", 0},
      {"06-24", 20},      {"", 20},           {"24 haziran", 0},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(score_date_match("2026-06-24", query), expected) << query;
}

TEST_P(Scoring, HallMatch) {
  EXPECT_EQ(score_hall_match("a salonu", "a salonu"), 20);
  EXPECT_EQ(score_hall_match("a salonu", "grand hotel a salonu"), 15);
  EXPECT_EQ(score_hall_match("a salonu", "kristal"), 0);
  EXPECT_EQ(score_hall_match("", "kristal"), 15);  // the empty text is in every text
}

struct ScoreCase {
  const char* what;
  Wedding wedding;
  optional<string> date, venue, names;
  double expected;
};

TEST_P(Scoring, ScoreWedding) {
  const Wedding w1 = test_weddings::w1();
  Wedding empty_venue = w1;
  empty_venue.venue = "";
  empty_venue.hall = nullopt;
  Wedding blank_fields = w1;
  blank_fields.venue = "  ";
  blank_fields.hall = " ";
  blank_fields.bride_name = "";
  blank_fields.groom_name = "\t";
  Wedding imported = w1;
  imported.venue = "Düğün";
  imported.hall = nullopt;
  const std::vector<ScoreCase> cases = {
      {"all parts", w1, "24 haziran 2026", "Grand Hotel A Salonu", "Nazlı Kaya & Mehmet Demir", 40 + 30 + 15 + 15 + 15 + 0},
      {"venue words", w1, nullopt, "Hotel Grand Kristal", nullopt, 10 + 10 + 0},
      {"a word twice counts twice", w1, nullopt, "hotel ve hotel bahçesi", nullopt, 20},
      {"hall against venue and names", w1, nullopt, "A Salonu", "a salonu", 0 + 20 + 20},
      {"only a date as venue", w1, nullopt, "24 haziran", nullopt, 0},
      {"only a date as names", w1, nullopt, nullopt, "15 haziran 2026", 0},
      {"no parts", w1, nullopt, nullopt, nullopt, 0},
      {"an empty venue scores nothing", empty_venue, nullopt, "Kristal Bahçe", nullopt, 0},
      {"blank fields score nothing", blank_fields, nullopt, "Kristal Bahçe", "Elif Ak", 0},
      {"an empty venue text is no venue", w1, nullopt, "", nullopt, 0},
      {"a blank names text is no names", w1, nullopt, nullopt, "   ", 0},
      {"a blank date text is no date", w1, " ", nullopt, nullopt, 0},
      {"the import's placeholder venue", imported, "24 haziran 2026", "Düğün", nullopt, 40},
      {"placeholder venue, hall still counts", imported, nullopt, "düğün salonu", "Nazlı Kaya", 15},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(score_wedding(c.wedding, c.date, c.venue, c.names), c.expected) << c.what;
  }
}

TEST_P(Scoring, NameWords) {
  const Wedding w2 = test_weddings::w2();  // «Kristal Bahçe», «Elif Ak» & «Can Su»
  Wedding imported = w2;
  imported.venue = "Düğün";
  Wedding empty_venue = w2;
  empty_venue.venue = "";
  Wedding short_names = w2;
  short_names.bride_name = "Su";
  short_names.groom_name = "Ay";
  // The text comes folded, as the ranking hands it on: «bahçe» as «bahce».
  const std::vector<std::tuple<const char*, Wedding, string, double>> cases = {
      {"bride alone", w2, "merhaba elif ak", 20},
      {"whole venue and bride", w2, "kristal bahce elif ak", 50},
      {"venue word and bride", w2, "kristal elif ak", 35},
      {"venue word needs two words", w2, "kristal", 0},
      {"both names", w2, "elif ak ve can su", 40},
      {"short names do not count", short_names, "su ve ay geldi", 0},
      {"placeholder venue", imported, "dugun elif ak", 20},
      {"empty venue", empty_venue, "merhaba elif ak", 20},
  };
  for (const auto& [what, w, text, expected] : cases) EXPECT_EQ(score_name_words(w, text), expected) << what;
}

TEST_P(Scoring, RankListIsStableByScore) {
  const std::vector<Wedding> list(4);
  const std::vector<double> scores = {30, 50, 30, 10};
  std::size_t i = 0;
  const auto ranked = rank_list(list, kRankThreshold, [&](const Wedding&) { return scores[i++]; });
  ASSERT_EQ(ranked.size(), 3u);
  EXPECT_EQ(ranked[0].index, 1u);
  EXPECT_EQ(ranked[1].index, 0u);
  EXPECT_EQ(ranked[2].index, 2u);
}

}  // namespace
}  // namespace velmora::wedding
