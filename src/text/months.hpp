// The Turkish month words, in the one table that the query parsing and the folder-name
// parsing share. Words are matched in the month fold (fold_turkish_i), so «HAZİRAN»,
// «Haziran» and «haziran», «MAYIS» and «mayıs» are all the same month.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmora::text {

struct MonthWord {
  std::string_view folded;  // the word in the month fold
  unsigned number;          // 1 to 12
};

// The order decides which month wins when a text names several. Each spelling with and
// without Turkish letters is here; "mayıs" and "mayis", "kasım" and "kasim", "aralık" and
// "aralik" fold to one word.
inline constexpr std::array<MonthWord, 15> kMonthWords{{
    {"ocak", 1},     {"şubat", 2},  {"subat", 2}, {"mart", 3},  {"nisan", 4},
    {"mayis", 5},    {"haziran", 6}, {"temmuz", 7}, {"ağustos", 8}, {"agustos", 8},
    {"eylül", 9},    {"eylul", 9},  {"ekim", 10}, {"kasim", 11}, {"aralik", 12},
}};

// The month names as they are written in a title.
inline constexpr std::array<std::string_view, 12> kMonthNames{
    "Ocak", "Şubat", "Mart", "Nisan", "Mayıs", "Haziran", "Temmuz", "Ağustos", "Eylül", "Ekim", "Kasım", "Aralık",
};

// The first row of the table whose word the folded text contains (also inside a longer
// word: "ekimde" holds "ekim").
[[nodiscard]] const MonthWord* month_in_folded(std::string_view folded);

// The month a single word names (compared in the month fold), or none.
[[nodiscard]] std::optional<unsigned> month_of_word(std::string_view word);

}  // namespace velmora::text
