#include <gtest/gtest.h>

#include <random>

#include "text/locale_cases.hpp"
#include "wedding/fixture.hpp"
#include "wedding/matcher.hpp"
#include "wedding/ranking.hpp"
#include "wedding/reference_ranking.hpp"

namespace velmora::wedding {
namespace {

using std::nullopt;
using std::string;

const string kFullText = "24 Haziran 2026, Grand Hotel A Salonu, Nazlı Kaya & Mehmet Demir";

}  // namespace

void PrintTo(const MessageMatchOutcome& o, std::ostream* os) {
  static const char* names[] = {"NeedDetails", "NoMatch", "Ambiguous", "OtherWedding", "Unconfirmed", "Confirmed"};
  *os << names[o.index()];
  if (auto* n = std::get_if<outcome::NeedDetails>(&o)) {
    *os << "{" << n->assessment.missing_date << n->assessment.missing_venue << n->assessment.missing_names << "}";
  }
  if (auto* u = std::get_if<outcome::Unconfirmed>(&o)) *os << "{" << u->score << "}";
}

namespace {

// The register of the examples: W1 and W2 on 2026-06-24, W3 on 2025-09-07.
class Matcher : public velmora::testing::LocaleTest<testing::Register> {
 protected:
  void SetUp() override {
    LocaleTest::SetUp();
    if (IsSkipped()) return;
    w1 = create("2026-06-24", "Grand Hotel", "A Salonu", "Nazlı Kaya", "Mehmet Demir").id;
    w2 = create("2026-06-24", "Kristal Bahçe", nullopt, "Elif Ak", "Can Su").id;
    w3 = create("2025-09-07", "Ada", nullopt, "Zeynep Er", "Ali Er").id;
    add_file(w1, "/w1/1.jpg", "photo", 100);
  }
  std::vector<std::pair<string, double>> found(std::string_view text) {
    auto matches = find_weddings_for_text(conn, text, clock);
    EXPECT_TRUE(matches);
    std::vector<std::pair<string, double>> out;
    for (const auto& m : *matches) out.emplace_back(m.wedding.id, m.score);
    return out;
  }

  MessageMatchOutcome match(std::string_view text, const string& expected, const char* kind = "wedding") {
    return match_message_to_wedding(conn, kind, text, expected, clock);
  }

  string w1, w2, w3;
};

VELMORA_INSTANTIATE_LOCALES(Matcher);

TEST_P(Matcher, FindWeddingsForText) {
  using Found = std::vector<std::pair<string, double>>;
  // W1 and W2 share their date; the register lists them in id order.
  const auto [first, second] = w1 < w2 ? std::pair(w1, w2) : std::pair(w2, w1);
  struct Case {
    string text;
    Found expected;
  } cases[] = {
      {kFullText, {{w1, 85}, {w2, 40}}},
      {"24 Haziran 2026 Kristal Bahçe düğünümüz vardı", {{w2, 70}, {w1, 40}}},
      // Equal scores keep the register's order; both weddings share the date.
      {"24 Haziran 2026 için yazıyorum", {{first, 40}, {second, 40}}},
      {"merhaba elif ak", {}},                  // the bride alone scores 20 in the fallback
      {"merhaba zeynep er ve ali er", {{w3, 40}}},  // both names in the fallback
      {"merhaba", {}},                          // one word: no fallback
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(found(c.text), c.expected) << c.text;
  }
  auto matches = find_weddings_for_text(conn, kFullText, clock);
  EXPECT_EQ(matches->front().wedding.file_count, 1);
  EXPECT_EQ(matches->front().wedding.total_size_bytes, 100);
  EXPECT_EQ((*matches)[1].wedding.file_count, 0);
}

TEST_P(Matcher, BlankPartsSearchNothing) {
  for (const char* venue : {"", "   "}) {
    auto all = rank_weddings(conn, nullopt, string(venue), nullopt, clock);
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->empty()) << "venue «" << venue << "»";
  }
  auto none = rank_weddings(conn, nullopt, nullopt, nullopt, clock);
  EXPECT_TRUE(none->empty());
  auto by_venue = rank_weddings(conn, nullopt, string("kristal bahçe"), nullopt, clock);
  ASSERT_EQ(by_venue->size(), 1u);
  EXPECT_EQ(by_venue->front().wedding.id, w2);
  EXPECT_EQ(by_venue->front().score, 30);
}

TEST_P(Matcher, EqualScoresComeNewestDateFirst) {
  const string older = create("2024-03-01", "Kristal Bahçe").id;
  const string newer = create("2027-01-01", "Kristal Bahçe").id;
  auto matches = rank_weddings(conn, nullopt, string("Kristal Bahçe"), nullopt, clock);
  ASSERT_TRUE(matches);
  std::vector<string> ids;
  for (const auto& m : *matches) ids.push_back(m.wedding.id);
  EXPECT_EQ(ids, (std::vector<string>{newer, w2, older}));
}

TEST_P(Matcher, AnEmptyVenueIsNotInEveryText) {
  const string empty = create("2026-01-10", "", nullopt, "Deniz", "Ece").id;
  auto matches = rank_weddings(conn, nullopt, string("Kristal Bahçe"), nullopt, clock);
  ASSERT_TRUE(matches);
  ASSERT_EQ(matches->size(), 1u);
  EXPECT_EQ(matches->front().wedding.id, w2);
  EXPECT_TRUE(found("merhaba deniz ve ece bey").size() == 1);  // 20 + 20 by the names alone
}

TEST_P(Matcher, MatchMessageToWedding) {
  using outcome::Ambiguous, outcome::Confirmed, outcome::NeedDetails, outcome::NoMatch, outcome::OtherWedding,
      outcome::Unconfirmed;
  struct Case {
    string text;
    string expected_id;
    const char* kind;
    MessageMatchOutcome outcome;
  } cases[] = {
      {kFullText, w1, "wedding", Confirmed{}},
      {kFullText, w2, "wedding", OtherWedding{}},
      {"24 Haziran 2026 Kristal Bahçe düğünümüz vardı", w2, "wedding", Confirmed{}},
      {"Ahmet Koçer", w1, "wedding", NeedDetails{{true, false, true}}},
      {"Ahmet Koçer", w1, "real_estate", NeedDetails{{true, false, true}}},
      {"   ", w1, "wedding", NeedDetails{{true, true, true}}},
      // A hyphen is no date: the customer is asked for one.
      {"ahmet-ayşe", w1, " real_estate\n", NeedDetails{{true, false, true}}},
      {"24 Haziran 2026, Grand Hotel ve Kristal Bahçe, iki düğün", w1, "wedding", Ambiguous{}},
      {"12 Mart 2024 Deniz Otel düğünü", w1, "wedding", NoMatch{}},
      {"7 Eylül 2025 Zeynep Er ve Ali Er", w3, "wedding", Unconfirmed{40}},
      {"24 Haziran 2025 Grand Hotel düğünü", w1, "wedding", Confirmed{}},  // 65, a venue and a date
      {"24 Haziran 2025 Grand Hotel düğünü", w1, "Real_Estate", Confirmed{}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(match(c.text, c.expected_id, c.kind), c.outcome) << c.text << " / " << c.kind;
  }
}

TEST_P(Matcher, ThePlaceholderVenueOfAnImportEarnsNothing) {
  // An imported wedding without a venue: «düğün» and the date alone would score 70.
  const string imported = create("2026-07-10", "Düğün").id;
  EXPECT_EQ(match("10 Temmuz 2026 düğünümüz için yazıyorum", imported), MessageMatchOutcome(outcome::Unconfirmed{40}));
  EXPECT_EQ(found("10 Temmuz 2026 düğünümüz için yazıyorum"), (std::vector<std::pair<string, double>>{{imported, 40}}));
}

// A date in figures counts as the same date in words does, anywhere in the message.
TEST_P(Matcher, ADateInFiguresScoresAsTheDateInWords) {
  const string isik = create("2026-06-24", "Grand Otel", nullopt, "Işık", "İlker").id;
  const std::pair<string, string> pairs[] = {
      {"24.06.2026 Grand Otel Işık & İlker", "24 Haziran 2026 Grand Otel Işık & İlker"},
      {"Işık ve İlker, Grand Otel, 24/06/2026", "Işık ve İlker, Grand Otel, 24 Haziran 2026"},
      {"2026-06-24 Grand Otel", "24 Haziran 2026 Grand Otel"},
  };
  for (const auto& [figures, words] : pairs) {
    const auto by_figures = found(figures);
    EXPECT_EQ(by_figures, found(words)) << figures;
    ASSERT_FALSE(by_figures.empty()) << figures;
    EXPECT_EQ(by_figures.front(), std::pair(isik, 70.0)) << figures;
  }
  // No such day: the venue alone scores.
  EXPECT_EQ(found("31.02.2026 Grand Otel Işık & İlker").front(), std::pair(isik, 30.0));
}

// Customers on phones type Turkish without its letters: «ayse isik», «ciragan». Both
// sides of every comparison are folded alike; names that differ in more than those
// letters stay apart.
TEST_P(Matcher, TurkishTypedWithoutTurkishLetters) {
  using Found = std::vector<std::pair<string, double>>;
  const string ayse = create("2026-07-15", "Çırağan Sarayı", nullopt, "Ayşe Işık", "Oğuz Irmak").id;
  const string nazli = create("2026-09-12", "Boğaziçi Köşkü", nullopt, "Nazlı Güneş", "Ömer Çelik").id;
  // The near miss: same day, a venue and names that begin alike.
  const string ayten = create("2026-07-15", "Çıralı Bahçe", nullopt, "Ayten Işıklı", "Oğuzhan Irmak").id;
  const auto ranked = [&](std::optional<string> venue, std::optional<string> names) {
    auto matches = rank_weddings(conn, nullopt, venue, names, clock);
    EXPECT_TRUE(matches);
    Found out;
    for (const auto& m : *matches) out.emplace_back(m.wedding.id, m.score);
    return out;
  };
  struct Case {
    std::optional<string> venue, names;
    Found expected;
  } cases[] = {
      {nullopt, "ayse isik oguz irmak", {{ayse, 30}}},
      {nullopt, "AYSE ISIK & OGUZ IRMAK", {{ayse, 30}}},
      {nullopt, "ayşe ışık oğuz ırmak", {{ayse, 30}}},
      {nullopt, "nazli gunes omer celik", {{nazli, 30}}},
      {nullopt, "oguzhan irmak ayten isikli", {{ayten, 30}}},
      {"ciragan", nullopt, {{ayse, 30}}},
      {"CIRAGAN SARAYI", nullopt, {{ayse, 30}}},
      {"bogazici kosku", nullopt, {{nazli, 30}}},
      // Near misses: one name alone (15) is below the threshold, another venue scores nothing.
      {nullopt, "ayse isik ogun irmak", {}},
      {nullopt, "aysel isik oguz irmak", {}},
      {nullopt, "nazli gunay omer celik", {}},
      {"ceragan", nullopt, {}},
      {"cirali saray", nullopt, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ranked(c.venue, c.names), c.expected) << c.venue.value_or("-") << " / " << c.names.value_or("-");
  }

  // The free-text search, with its fallback on single names.
  const std::pair<string, Found> texts[] = {
      {"15 temmuz 2026 ciragan sarayi, ayse & oguz", {{ayse, 70}, {ayten, 40}}},
      {"merhaba nazli gunes ve omer celik", {{nazli, 40}}},
      {"merhaba nazlı güneş ve ömer çelik", {{nazli, 40}}},
      {"merhaba nazli gunay ve omer celik", {}},
  };
  for (const auto& [text, expected] : texts) EXPECT_EQ(found(text), expected) << text;

  // The message match confirms the right wedding however it was typed.
  for (const char* text : {"15 Temmuz 2026, Ciragan Sarayi, Ayse Isik & Oguz Irmak",
                           "15 Temmuz 2026, Çırağan Sarayı, Ayşe Işık & Oğuz Irmak"}) {
    EXPECT_EQ(match(text, ayse), MessageMatchOutcome(outcome::Confirmed{})) << text;
    EXPECT_EQ(match(text, ayten), MessageMatchOutcome(outcome::OtherWedding{})) << text;
  }
}

TEST_P(Matcher, IsConfidentMatch) {
  const string search = "15 Haziran 2026 Kristal Bahçe düğünü";
  struct Case {
    double score;
    bool empty, evet_date, evet;
  } cases[] = {
      {49.9, false, false, false}, {50, false, true, false}, {58, false, true, false},
      {62, true, true, true},      {70, true, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_confident_match("", search, c.score, clock), c.empty) << c.score;
    EXPECT_EQ(is_confident_match("evet 15 haziran", search, c.score, clock), c.evet_date) << c.score;
    EXPECT_EQ(is_confident_match("evet", search, c.score, clock), c.evet) << c.score;
  }
  // The longer text decides; a hyphen is no date, so only the second test is left.
  EXPECT_FALSE(is_confident_match("", "ahmet-ayşe Kristal Bahçe düğünü", 62, clock));
  // A date, a usable venue and one name word («yşe», left when the venue's «A» is cut
  // out of «Ayşe»): confident from 50 on.
  EXPECT_TRUE(is_confident_match("", "24 Haziran 2026, Grand Hotel A Salonu, Ayşe Kaya & Mehmet Demir", 50, clock));
  EXPECT_FALSE(is_confident_match("", "31 Şubat 2026 Kristal Bahçe düğünü", 62, clock));
}

TEST_P(Matcher, TheFastSearchGivesTheStraightforwardResults) {
  // A register with many weddings of one date (ties), files and names that recur.
  std::mt19937 random(7);
  const char* venues[] = {"Grand Hotel", "Kristal Bahçe", "Ada", "Düğün", "", "Saray Otel", "Deniz Salonu"};
  const char* names[] = {"Elif Ak", "Can Su", "Nazlı Kaya", "Mehmet Demir", "Zeynep Er", "Ali Er", ""};
  for (int i = 0; i < 120; ++i) {
    const auto pick = [&](auto& list) { return list[random() % std::size(list)]; };
    const string date = "2026-0" + std::to_string(1 + random() % 3) + "-1" + std::to_string(random() % 3);
    const string id = create(date, pick(venues), i % 3 ? std::optional<string>("A Salonu") : nullopt, pick(names),
                             pick(names)).id;
    for (int f = 0; f < static_cast<int>(random() % 4); ++f) add_file(id, id + std::to_string(f), "photo", f);
  }
  for (const char* text : {"11 Şubat 2026 Grand Hotel, Elif Ak", "2026-02-11", "saray otel düğünü 12 mart",
                           "merhaba elif ak ve can su", "Kristal Bahçe", "deniz salonu a salonu", "elif"}) {
    auto fast = find_weddings_for_text(conn, text, clock);
    auto plain = reference::find_weddings_for_text(conn, text, clock);
    ASSERT_TRUE(fast && plain);
    EXPECT_EQ(*fast, *plain) << text;
  }
}

}  // namespace
}  // namespace velmora::wedding
