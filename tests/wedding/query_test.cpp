#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "text/locale_cases.hpp"
#include "wedding/query.hpp"

namespace velmora::wedding {
namespace {

using namespace std::chrono_literals;
using std::nullopt;
using std::optional;
using std::string;

const TestClock& clock_2026() {
  static const TestClock clock(std::chrono::sys_days{std::chrono::year{2026} / 5 / 1} + 10h);
  return clock;
}

}  // namespace

void PrintTo(const SearchTextAssessment& a, std::ostream* os) {
  *os << "{missing_date=" << a.missing_date << ", missing_venue=" << a.missing_venue
      << ", missing_names=" << a.missing_names << "}";
}

namespace {

using QueryParsing = velmora::testing::LocaleTest<>;
VELMORA_INSTANTIATE_LOCALES(QueryParsing);

TEST_P(QueryParsing, ExtractDateFromText) {
  const std::vector<std::pair<string, string>> cases = {
      {"5 ağustos", "2026-08-05"},
      {"12 HAZIRAN 2026", "2026-06-12"},
      {"12 HAZİRAN 2026", "2026-06-12"},  // typed on a Turkish keyboard: the fold drops the dot
      {"3 NİSAN", "2026-04-03"},
      {"EKİM 9 2027", "2027-10-09"},
      {"1 MAYIS", "2026-05-01"},
      {"2 KASIM", "2026-11-02"},
      {"ARALIK 3", "2026-12-03"},
      {"15 Haziran, 2026", "2026-06-15"},
      {"düğün 12haziran", "2026-06-12"},
      {"ekimde 5 kişi", "2026-10-05"},
      {"4 nisan ve 3 mart 2026", "2026-03-04"},  // month by table order, day by text order
      {"1 mart 2019", "2026-03-01"},             // a year outside 2020 to 2035 is no year
      {"31 şubat 2026", "2026-02-31"},           // the month-name route checks 1 to 31 only
      {"mart", "mart"},
      {"15/06/2026", "2026-06-15"},
      {"12.06.2026", "2026-06-12"},
      {"  7 Eylül  ", "2026-09-07"},
      {"2025-1-5", "2025-01-05"},
      {"7-9-2025", "2025-09-07"},
      {" 30.02.2026 ", "30.02.2026"},  // no such day: the trimmed text comes back
      {"12.06.2026 Ahmet", "2026-06-12"},  // a numeric date is read anywhere in the text
      {"00 mart 12", "2026-03-12"},  // a day of 0 is skipped
      {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(extract_date_from_text(input, clock_2026()), expected) << input;
  }
}

// Customers write the date in figures inside a sentence: day first, as Turkish is written,
// or year first. Only a real calendar day standing apart from other digits counts.
TEST_P(QueryParsing, NumericDatesAnywhereInAMessage) {
  const std::vector<std::pair<string, string>> cases = {
      {"24.06.2026 Grand Otel Işık & İlker", "2026-06-24"},
      {"Işık ve İlker, Grand Otel, 24/06/2026", "2026-06-24"},
      {"düğünümüz 5-7-2026 tarihindeydi", "2026-07-05"},
      {"Tarih: 2026-06-24, Kristal Bahçe", "2026-06-24"},
      {"(1.2.2027) Ada", "2027-02-01"},
      {"Grand Otel 24.06.2026.", "2026-06-24"},
      {"29.02.2028 Ada", "2028-02-29"},
      {"31.02.2026 ve 15.06.2026", "2026-06-15"},  // the impossible day is passed over
      // A month word may be a name: the date in figures wins.
      {"Nisan & Ali, 24.06.2026 Grand Otel", "2026-06-24"},
      {"12 haziran 2026, salon 3.kat", "2026-06-12"},  // «3.kat» is no date: the month word decides
      // No date: the trimmed text comes back.
      {" 31.02.2026 Grand Otel ", "31.02.2026 Grand Otel"},
      {"29.02.2027 Ada", "29.02.2027 Ada"},
      {"24.13.2026 Ada", "24.13.2026 Ada"},
      {"24.06/2026 Ada", "24.06/2026 Ada"},
      {"124.06.2026 Ada", "124.06.2026 Ada"},
      {"24.06.20261 Ada", "24.06.20261 Ada"},
      {"tel 0532-123-45-67", "tel 0532-123-45-67"},
      {"24.06.26 Ada", "24.06.26 Ada"},
  };
  for (const auto& [message, date] : cases) {
    EXPECT_EQ(extract_date_from_text(message, clock_2026()), date) << message;
    const ParsedWeddingQuery parsed = parse_wedding_query(message, clock_2026());
    EXPECT_EQ(parsed.date, date) << message;
    EXPECT_EQ(assess_search_text(message, clock_2026()).missing_date, !is_calendar_date(date)) << message;
  }
  // The folder import reads a date in figures only as the whole text.
  EXPECT_EQ(extract_date_from_text("24.06.2026 Ada", clock_2026(), NumericDates::whole_text), "24.06.2026 Ada");
  EXPECT_EQ(extract_date_from_text(" 24.06.2026 ", clock_2026(), NumericDates::whole_text), "2026-06-24");
}

TEST_P(QueryParsing, StripDateWords) {
  const std::vector<std::pair<string, string>> cases = {
      {"15 Haziran 2026 Grand Otel", "Grand Otel"},
      {"3 Mart 2026 Nazlı 15", "Nazlı"},
      {"Ekimde düğün", "de düğün"},
      {"12.06.2026 Ahmet", "12.06.2026 Ahmet"},
      {"Ağustos 2026", ""},
      {"HAZİRAN 12", ""},  // month words go in any letter case
      {"14 EKİM 2026 Işık Düğünü", "Işık Düğünü"},
      {"NİSANda", "da"},
      {"2026, 123 15. 12a", "2026, 123 15. 12a"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(strip_date_words(input), expected) << input;
}

TEST_P(QueryParsing, LooksLikeDateAndOnlyDate) {
  for (const char* s : {"12 06", "ayşe-mehmet", "1.6", "15 haziran", "ekimde"}) {
    EXPECT_TRUE(looks_like_date_text(s)) << s;
  }
  for (const char* s : {"ahmet ayşe", "12", "tel 0532", "a b c 12 06", ""}) {
    EXPECT_FALSE(looks_like_date_text(s)) << s;
  }
  for (const char* s : {"15 haziran", "15 haziran 2026", "haziran", "15 Haziran"}) {
    EXPECT_TRUE(is_only_date_text(s)) << s;
  }
  for (const char* s : {"Ahmet", "ab 12", "12.06.2026"}) EXPECT_FALSE(is_only_date_text(s)) << s;
}

struct ParseCase {
  string text;
  ParsedWeddingQuery parsed;
  SearchTextAssessment assessment;
};

TEST_P(QueryParsing, ParseAndAssess) {
  const string full = "24 Haziran 2026, Grand Hotel A Salonu, Nazlı Kaya & Mehmet Demir";
  const std::vector<ParseCase> cases = {
      // The venue's words, «A» among them, are cut out of the text; with «Nazlı» nothing
      // but the date words is left, so the names part is absent.
      {full,
       {full, "2026-06-24", "2026, Grand Hotel A Salonu, Nazlı Kaya & Mehmet Demir", nullopt},
       {false, false, false}},
      // The venue word «A» takes the capital A out of «Ayşe» and leaves «yşe».
      {"24 Haziran 2026, Grand Hotel A Salonu, Ayşe Kaya & Mehmet Demir",
       {"24 Haziran 2026, Grand Hotel A Salonu, Ayşe Kaya & Mehmet Demir", "2026-06-24",
        "2026, Grand Hotel A Salonu, Ayşe Kaya & Mehmet Demir", "yşe"},
       {false, false, false}},
      {"12.06.2026", {"12.06.2026", "2026-06-12", "12.06.2026", nullopt}, {false, false, true}},
      {"Ahmet Koçer", {nullopt, nullopt, "Ahmet Koçer", nullopt}, {true, false, true}},
      // A hyphen makes the text look like a date, but no date is found in it.
      {"ahmet-ayşe", {"ahmet-ayşe", "ahmet-ayşe", "ahmet-ayşe", nullopt}, {true, false, true}},
      {"31 şubat 2026 Grand Otel", {"31 şubat 2026 Grand Otel", "2026-02-31", "Grand Otel", nullopt},
       {true, false, false}},
      {"", {}, {true, true, true}},
      {" \u00A0 ", {}, {true, true, true}},
      {"otel", {nullopt, nullopt, "otel", nullopt}, {true, false, true}},
      {"24 haziran", {"24 haziran", "2026-06-24", nullopt, nullopt}, {false, true, true}},
      {"15 Haziran 2026 Kristal Bahçe düğünü",
       {"15 Haziran 2026 Kristal Bahçe düğünü", "2026-06-15", "Kristal Bahçe düğünü", nullopt},
       {false, false, false}},
  };
  for (const auto& c : cases) {
    const ParsedWeddingQuery parsed = parse_wedding_query(c.text, clock_2026());
    EXPECT_EQ(parsed.date_text, c.parsed.date_text) << c.text;
    EXPECT_EQ(parsed.date, c.parsed.date) << c.text;
    EXPECT_EQ(parsed.venue, c.parsed.venue) << c.text;
    EXPECT_EQ(parsed.names, c.parsed.names) << c.text;
    EXPECT_EQ(assess_search_text(c.text, clock_2026()), c.assessment) << c.text;
  }
}

// A long message is read only as far as its first characters: what follows them, even a
// second date or venue, changes nothing.
TEST_P(QueryParsing, OnlyTheBeginningOfALongTextIsParsed) {
  const string head = "24 Haziran 2026, Grand Hotel A Salonu, Nazlı Kaya & Mehmet Demir ";
  string text = head;
  for (std::size_t i = 0; i < kParsedTextChars; ++i) text += "ş";  // the cut falls among these
  const ParsedWeddingQuery expected = parse_wedding_query(text, clock_2026());
  ASSERT_EQ(expected.date, "2026-06-24");
  for (const string tail : {string(" 3 mart 2030 Kristal Otel"), string(1'000'000, 'x') + " 5 ekim Salon"}) {
    const string longer = text + tail;
    EXPECT_EQ(parse_wedding_query(longer, clock_2026()), expected) << tail.size();
    EXPECT_EQ(assess_search_text(longer, clock_2026()), assess_search_text(text, clock_2026()));
    EXPECT_EQ(strip_date_words(longer), strip_date_words(text));
  }
}

TEST_P(QueryParsing, CalendarDates) {
  for (const char* s : {"2026-06-24", "2024-02-29", "2000-02-29"}) EXPECT_TRUE(is_calendar_date(s)) << s;
  for (const char* s : {"2026-02-31", "2025-02-29", "1900-02-29", "2026-6-24", "ahmet-ayşe", "2026-13-01"}) {
    EXPECT_FALSE(is_calendar_date(s)) << s;
  }
}

}  // namespace
}  // namespace velmora::wedding
