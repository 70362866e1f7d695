#include "scanner/folder_names.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "scanner/file_types.hpp"
#include "text/locale_cases.hpp"

namespace velmora::scanner {
namespace {

using std::nullopt;
using Opt = std::optional<std::string>;

// A clock in 2026, so that dates without a year are told apart from the years in names.
TestClock clock_2026() {
  using namespace std::chrono;
  return TestClock(sys_days(year_month_day(year(2026), month(5), day(1))));
}

// Folder names are read alike whatever the process locale is (month words in capitals
// typed on a Turkish keyboard, dotted and dotless i).
using ParseFolderName = velmora::testing::LocaleTest<>;
VELMORA_INSTANTIATE_LOCALES(ParseFolderName);

struct NameCase {
  const char* name;
  Opt date;  // nullopt: no result
  const char* venue = "";
  Opt bride = nullopt;
  Opt groom = nullopt;
};

TEST_P(ParseFolderName, DocumentedForms) {
  const NameCase cases[] = {
      // form 1: date in front with underscores
      {"2024_06_15_Grand Otel", "2024-06-15", "Grand Otel"},
      {"2024_06_15_Elif_Kerem", "2024-06-15", "Elif", "Kerem"},
      {"2024_06_15 - Elif & Kerem", "2024-06-15", "Düğün", "Elif", "Kerem"},
      {"2024_06_15", "2024-06-15", "Düğün"},
      {"2024_06_15__Elif_Kerem", "2024-06-15", "Elif", "Kerem"},
      // form 2: day, month word, year
      {"15 Haziran 2024", "2024-06-15", "Düğün"},
      // month words typed on a Turkish keyboard, and the title written with the month
      {"15 HAZİRAN 2024", "2024-06-15", "Düğün"},
      {"3 NİSAN 2025 IŞIK İREM", "2025-04-03", "Düğün", nullopt, "Işık İrem"},
      {"2026_10_14 14 EKIM 2026", "2026-10-14", "14 Ekim 2026"},
      {"Irmak ve İrem 9 EKİM", "2026-10-09", "Düğün"},
      {"15 Haziran 2024 Elif", "2024-06-15", "Elif", nullopt, "Elif"},
      {"15 Haziran 2024 Elif Kerem", "2024-06-15", "Düğün", nullopt, "Elif Kerem"},
      {"15 haziran 2024 elif kerem grand otel", "2024-06-15", "Grand Otel", "Elif", "Kerem"},
      {"03-eylul-2025_Selin_Baran", "2025-09-03", "Düğün", nullopt, "Selin Baran"},
      {"15 haziran 2024 elif & kerem", "2024-06-15", "Kerem", "Elif", "&"},
      {"15 HAZIRAN 2024", "2024-06-15", "Düğün"},
      {"15 haziran 2024 İREM IŞIK DeLuca", "2024-06-15", "DeLuca", "İrem", "Işık"},
      // form 3: ISO date in front, any year
      {"2024-06-15 Elif & Kerem", "2024-06-15", "Düğün", "Elif", "Kerem"},
      {"2024-06-15_Grand Otel_Elif_Kerem_Ek", "2024-06-15", "Grand Otel", "Elif", "Kerem"},
      {"2024-06-15_Elif_Kerem", "2024-06-15", "Elif", "Kerem"},
      {"2024-06-15 elif ve kerem", "2024-06-15", "Elif Ve Kerem"},
      {"1999-12-31 Yılbaşı", "1999-12-31", "Yılbaşı"},
      // form 4: numeric day, month, year
      {"15.06.2024", "2024-06-15", "Düğün"},
      {"15.06.2024.Elif.Kerem", "2024-06-15", "Elif.Kerem"},
      {"15_06_2024_Elif_Kerem", "2024-06-15", "Elif", "Kerem"},
      // form 5: a date anywhere, the clock's year when none is given
      {"Elif ve Kerem 15 Haziran", "2026-06-15", "Düğün"},
      {"15 Mart 2019 Elif", "2026-03-15", "Düğün"},
      // no result
      {"15.06.2024 Elif Kerem", nullopt},
      {"2024-02-30 Elif", nullopt},
      {"2036_01_10_Yeni Yıl", nullopt},
      {"Nazlı ve Ömer", nullopt},
      {"", nullopt},
      {"   ", nullopt},
  };
  const TestClock clock = clock_2026();
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_folder_name(c.name, clock);
    if (!c.date) {
      EXPECT_FALSE(parsed.has_value());
      continue;
    }
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->date, *c.date);
    EXPECT_EQ(parsed->venue, c.venue);
    EXPECT_EQ(parsed->bride_name, c.bride);
    EXPECT_EQ(parsed->groom_name, c.groom);
  }
}

// Every form answers real calendar days only: a day that does not exist in its month
// lets the name fall through to the later forms instead of giving "2024-02-31".
TEST_P(ParseFolderName, ImpossibleDaysGiveNoDate) {
  const TestClock clock = clock_2026();
  for (const char* name : {"31 Şubat 2024", "2024_02_30_Elif", "31.04.2025", "30-02-2024"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(parse_folder_name(name, clock).has_value());
    EXPECT_FALSE(date_from_folder_text(name, clock).has_value());
  }
  ASSERT_TRUE(parse_folder_name("29 Şubat 2024", clock));
  EXPECT_EQ(parse_folder_name("29 Şubat 2024", clock)->date, "2024-02-29");
  EXPECT_FALSE(parse_dated_folder_name("2024_02_31_Elif").has_value());
}

TEST(ParseDatedFolderName, RemovesOneSeparatorAfterTheDate) {
  EXPECT_EQ(parse_dated_folder_name("  2024_06_15__Elif_Kerem "),
            (DatedFolderName{"2024-06-15", "_Elif_Kerem"}));
  EXPECT_EQ(parse_dated_folder_name("2024_06_15"), (DatedFolderName{"2024-06-15", ""}));
  EXPECT_FALSE(parse_dated_folder_name("2019_06_15_Eski").has_value());
  EXPECT_FALSE(parse_dated_folder_name("2024-06-15_Elif").has_value());
}

TEST(DateFromFolderText, FindsADateOrNone) {
  const TestClock clock = clock_2026();
  EXPECT_EQ(date_from_folder_text("Düğün 12 Mayıs 2024", clock), "2024-05-12");
  EXPECT_EQ(date_from_folder_text("Nazlı ve Ömer", clock), nullopt);
  EXPECT_EQ(date_from_folder_text("15/06/2024", clock), "2024-06-15");
}

TEST(FolderNameTests, IgnoredMonthAndYearNames) {
  for (const char* name : {".git", ".cache", "__MACOSX", "Thumbs.db", "node_modules", "NODE_MODULES"})
    EXPECT_TRUE(is_ignored_folder_name(name)) << name;
  EXPECT_FALSE(is_ignored_folder_name("Node_Modules2"));

  EXPECT_TRUE(contains_month_word("Martin Koçer"));
  EXPECT_TRUE(contains_month_word("KASIM çekimi"));
  EXPECT_FALSE(contains_month_word("Kerem Koçer"));

  EXPECT_TRUE(is_year_folder_name("2024"));
  EXPECT_TRUE(is_year_folder_name("1999"));
  EXPECT_FALSE(is_year_folder_name("20245"));
  EXPECT_FALSE(is_year_folder_name("2O24"));
}

TEST(FileTypes, ByLowerCaseExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"IMG_001.JPG", "photo"}, {"a.cr3", "photo"}, {"raw.RW2", "photo"},     {"clip.MTS", "video"},
      {"clip.m2ts", "video"},   {"x.3gp", "video"}, {"söz.docx", "document"}, {"notes.txt", "document"},
      {"archive.zip", "file"},  {"README", "file"}, {"tar.gz.", "file"},
  };
  for (auto [name, type] : cases) EXPECT_EQ(file_type_for_extension(file_extension(name)), type) << name;
  EXPECT_EQ(file_extension("IMG.JPEG"), "jpeg");
  EXPECT_EQ(file_extension(".hidden"), "");

  for (const char* name :
       {".DS_Store", ".velmora.json", "Thumbs.db", "desktop.ini", "contact.json", "iletisim.json"})
    EXPECT_FALSE(is_indexed_name(name)) << name;
  EXPECT_TRUE(is_indexed_name("contact.json.bak"));
  EXPECT_TRUE(is_indexed_name("thumbs.db"));
}

}  // namespace
}  // namespace velmora::scanner
