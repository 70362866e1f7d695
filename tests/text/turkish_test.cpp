/*
 * Pins how Turkish text is lowercased, folded, trimmed, split and capitalized, and how phone
 * numbers are normalized, mostly through tables of UTF-8 input and expected output. The helpers
 * treat the letter i differently: Turkish lowercasing keeps ı and i apart, the two folds join
 * them, and to_lower follows plain Unicode. Each test builds its own table, so their order does
 * not matter. Several tests also feed in ill-formed bytes or empty text, where the helpers must
 * still return a defined result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/locale_cases.hpp"
#include "text/months.hpp"
#include "text/phone.hpp"
#include "text/turkish.hpp"
#include "text/unicode.hpp"

namespace velmora::text {
namespace {

struct Case {
  std::string input;
  std::string expected;
};

using TextHelpers = velmora::testing::LocaleTest<>;
// A TEST_P body runs only once its suite is instantiated. No body below reads the parameter, so
// one set of expectations has to hold for each value.
VELMORA_INSTANTIATE_LOCALES(TextHelpers);

TEST_P(TextHelpers, LowercaseTurkishUsesTheDottedAndDotlessI) {
  const std::vector<Case> cases = {
      {"IRMAK", "ırmak"},
      {"İSTANBUL", "istanbul"},
      {"Iİ", "ıi"},
      {"ÇAĞLA ŞÜKRÜ ÖZ", "çağla şükrü öz"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(lowercase_turkish(c.input), c.expected) << c.input;
}

TEST_P(TextHelpers, ToLowerIsTheFullUnicodeMapping) {
  const std::vector<Case> cases = {
      {"HAZIRAN", "haziran"},
      {"HAZİRAN", "hazi\u0307ran"},  // the capital dotted I keeps its dot as U+0307
      {"Grand HOTEL", "grand hotel"},
      {"ÇAĞLA", "çağla"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.input), c.expected) << c.input;
}

TEST_P(TextHelpers, FoldTurkishMakesEveryIOneLetterAndTheTurkishLettersPlain) {
  // Each row: every way the word is typed, with and without a Turkish keyboard, and the
  // one folded form they all share.
  const std::vector<std::pair<std::vector<std::string>, std::string>> groups = {
      {{"Işık", "ışık", "IŞIK", "işik", "IŞık", "Işik", "isik", "ISIK"}, "isik"},
      {{"Irmak", "ırmak", "IRMAK", "irmak", "İrmak"}, "irmak"},
      {{"İrem", "irem", "İREM", "IREM", "ırem"}, "irem"},
      {{"İzmir", "izmir", "İZMİR", "IZMIR", "Izmir"}, "izmir"},
      {{"İstanbul", "istanbul", "İSTANBUL", "ISTANBUL", "ıstanbul", "i\u0307stanbul"}, "istanbul"},
      {{"HAZİRAN", "Haziran", "HAZIRAN"}, "haziran"},
      {{"ÇAĞLA ŞÜKRÜ", "çağla şükrü", "cagla sukru", "CAGLA SUKRU"}, "cagla sukru"},
      {{"Çırağan", "ÇIRAĞAN", "ciragan", "Cirağan"}, "ciragan"},
      {{"Ömer Güneş", "omer gunes", "ÖMER GÜNEŞ"}, "omer gunes"},
      // A letter written as its base and a combining mark folds as the letter does.
      {{"Ayşe Öz", "Ays\u0327e O\u0308z", "Ayse Oz"}, "ayse oz"},
      {{"Doğan", "Dog\u0306an", "dogan"}, "dogan"},
  };
  for (const auto& [spellings, folded] : groups) {
    for (const std::string& s : spellings) EXPECT_EQ(fold_turkish(s), folded) << s;
  }
  // Letters that are not Turkish keep their marks: only Turkish is folded.
  EXPECT_EQ(fold_turkish("Ärger Ñ Å"), "ärger ñ å");
  EXPECT_EQ(fold_turkish(""), "");
  // The samples end in a lead byte with no continuation byte after it. C4 and C5 begin letters
  // such as ğ and ş, and CC begins the combining marks, so the fold must check the length before
  // it reads the second byte.
  for (const std::string bad : {"a\xFF\xC4", "\xC5", "x\xCC"}) {
    EXPECT_EQ(fold_turkish(bad), bad);  // ill-formed bytes pass through
  }
}

// Month words are found in a fold that makes only the i's one: «nişan» (engagement)
// stays apart from «nisan» (April).
TEST_P(TextHelpers, TheMonthFoldTouchesOnlyTheIs) {
  const std::vector<Case> cases = {
      {"HAZİRAN", "haziran"}, {"MAYIS", "mayis"}, {"Nişan", "nişan"}, {"ŞUBAT", "şubat"}, {"Ağustos", "ağustos"},
  };
  for (const auto& c : cases) EXPECT_EQ(fold_turkish_i(c.input), c.expected) << c.input;
  // Months count from 1. This fold leaves S and Ş apart, so the plain SUBAT has to be accepted as
  // a spelling too.
  EXPECT_EQ(month_of_word("NİSAN"), 4u);
  EXPECT_EQ(month_of_word("nişan"), std::nullopt);
  EXPECT_EQ(month_of_word("SUBAT"), 2u);
}

TEST_P(TextHelpers, FoldedTextMapsBackToTheSource) {
  // Source bytes are İ at 0-1, Ş at 2-3, the space at 4 and x at 5. Folded, i is byte 0 and ş is
  // bytes 1-2.
  const FoldedText f = fold_turkish_i_mapped("İŞ x");
  EXPECT_EQ(f.text, "iş x");
  // There is one map entry per folded byte, and the lookups below index into it, so a wrong size
  // must stop the test.
  ASSERT_EQ(f.source_begin.size(), f.text.size());
  EXPECT_EQ(f.source_begin[1], 2u);  // "ş" came from the "Ş" at byte 2
  // Ends are exclusive: the second byte of "ş" maps to the end of "Ş", which is 4.
  EXPECT_EQ(f.source_end[2], 4u);
  // The count is in code points, not bytes: two of them take four bytes here. Asking for more than
  // there are returns the whole text.
  EXPECT_EQ(first_scalars("ışık", 2), "ış");
  EXPECT_EQ(first_scalars("ab", 5), "ab");
}

TEST_P(TextHelpers, TrimAndWordsUseTheWhiteSpaceProperty) {
  EXPECT_EQ(trim("\u00A0\t x y \u3000\u2028\n"), "x y");
  EXPECT_EQ(trim("\u200Bx"), "\u200Bx");  // a zero-width space is no White_Space
  EXPECT_EQ(trim(" \u00A0 "), "");
  EXPECT_TRUE(is_blank("\u2003\r\n"));
  EXPECT_EQ(words("  ahmet\u00A0ayşe\t\tkaya "), (std::vector<std::string_view>{"ahmet", "ayşe", "kaya"}));
  EXPECT_EQ(word_count(""), 0u);
}

TEST_P(TextHelpers, CapitalizeWordTurkish) {
  // Month words get their own spelling: Turkish lowercasing alone would turn EKIM into "ekım".
  // Mixed case such as McDonald stays as typed, and ß yields a single S.
  const std::vector<Case> cases = {
      {"ırmak", "Irmak"},   {"istanbul", "İstanbul"}, {"İZMİR", "İzmir"},
      {"IŞIK", "Işık"},     {"ÇAĞLA", "Çağla"},       {"ŞÜKRÜ", "Şükrü"},
      {"x", "X"},           {"McDonald", "McDonald"}, {"iPhone", "iPhone"},
      {"DeNiz", "DeNiz"},   {"ÇaĞla", "Çağla"},       {"ßa", "Sa"},
      {"  elif\t", "Elif"}, {"   ", ""},              {"", ""},
      {"EKIM", "Ekim"},     {"ekım", "Ekim"},         {"MAYIS", "Mayıs"},
      {"NISAN", "Nisan"},
  };
  for (const auto& c : cases) EXPECT_EQ(capitalize_word_turkish(c.input), c.expected) << c.input;
}

TEST_P(TextHelpers, TitleCaseTurkish) {
  const std::vector<Case> cases = {
      {"ayşe-nur yılmaz", "Ayşe Nur Yılmaz"},
      {"AHMET  YILMAZ", "Ahmet Yılmaz"},
      {"  ali__veli ", "Ali Veli"},
      {"mehmet ali-öztürk", "Mehmet Ali Öztürk"},
      {"", ""},
      {"- _", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(title_case_turkish(c.input), c.expected) << c.input;
}

TEST_P(TextHelpers, NormalizePhone) {
  // Ten digits get +90 in front, eleven with a leading 0 lose that 0 first, and other lengths just
  // get a plus. Text without a digit comes back trimmed.
  const std::vector<Case> cases = {
      {"0532 123 45 67", "+905321234567"},
      {"532 123 45 67", "+905321234567"},
      {"+90 (532) 123 45 67", "+905321234567"},
      {"905321234567", "+905321234567"},
      {"0532123456", "+900532123456"},
      {"05321234567x", "+905321234567"},
      {"+1 415 555 2671", "+14155552671"},
      {"00905321234567", "+00905321234567"},
      {"12345", "+12345"},
      {"+900000000000", "+900000000000"},
      {" abc ", "abc"},
      {"", ""},
      {"٠٥٣٢ 1", "+1"},  // digits of other scripts are dropped
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_phone(c.input), c.expected) << c.input;
}

TEST_P(TextHelpers, IllFormedUtf8NeverBreaksTheHelpers) {
  // The literal is split because a hex escape takes as many hex digits as follow, so "\xffab"
  // would be read as one escape.
  const std::string bad = "\xff" "ab\xc3";
  EXPECT_EQ(lowercase_turkish(bad), bad);
  // Only the first character is decoded and rewritten, so a bad byte there becomes U+FFFD while
  // the bad byte at the end stays.
  EXPECT_EQ(capitalize_word_turkish(bad), "\uFFFD" "ab\xc3");
  EXPECT_EQ(title_case_turkish("ali \xfe"), "Ali \uFFFD");
  EXPECT_EQ(trim(" \xff "), "\xff");
}

}  // namespace
}  // namespace velmora::text
