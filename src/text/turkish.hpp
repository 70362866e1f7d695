// Turkish capitalisation of person names: lower-casing with the Turkish dotted and
// dotless i, one word capitalised, a whole name title-cased; and the Turkish folds that
// every comparison of names and venues, and the search for month words, go through.
// Pure functions; an empty input gives an empty text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::text {

// "I" becomes "ı", "İ" becomes "i", every other character its full Unicode lower case.
[[nodiscard]] std::string lowercase_turkish(std::string_view s);

// The trimmed word with its first character upper-cased by the Turkish rules and the
// rest lower-cased; a mixed-case word such as «McDonald» is kept as written.
[[nodiscard]] std::string capitalize_word_turkish(std::string_view word);

// Every piece between whitespace, "-" and "_" capitalised, joined by one space.
[[nodiscard]] std::string title_case_turkish(std::string_view name);

// The form in which names and venues are compared, on both sides of every comparison:
// the full Unicode lower case, then the four i's («I», «ı», «İ», «i») one letter "i" and
// «ş», «ğ», «ç», «ö», «ü» their plain letters, since customers often type without
// Turkish letters. «IŞIK», «Işık» and «isik» fold alike, as do «Çırağan» and «ciragan».
// The marks of a decomposed letter (combining breve, dot above, diaeresis, cedilla) are
// dropped, so «s» + U+0327 folds as «ş» does.
[[nodiscard]] std::string fold_turkish(std::string_view s);

// The narrower fold in which month words are found: only the i's made one (and the
// combining dot dropped). The other letters stay, so that «nişan» (engagement) does not
// read as «nisan» (April).
[[nodiscard]] std::string fold_turkish_i(std::string_view s);

// A text in the month fold (fold_turkish_i) that knows where each of its bytes came
// from, so that a match found in it can be cut out of the original text.
struct FoldedText {
  std::string text;
  std::vector<std::size_t> source_begin;  // per folded byte: where its character starts
  std::vector<std::size_t> source_end;    // per folded byte: where its character ends
};
[[nodiscard]] FoldedText fold_turkish_i_mapped(std::string_view s);

}  // namespace velmora::text
