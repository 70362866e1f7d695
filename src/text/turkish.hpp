// Turkish capitalisation of person names: lower-casing with the Turkish dotted and
// dotless i, one word capitalised, a whole name title-cased; and the Turkish fold that
// every comparison of names, venues and month words goes through. Pure functions; an
// empty input gives an empty text.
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

// The form in which Turkish texts are compared: the full Unicode lower case, then "ı"
// and the "i" that "I" and "İ" become are one letter "i", and the combining dot
// (U+0307) is dropped. «IŞIK», «ışık» and «Işık» fold alike, as do «İstanbul» and
// «istanbul».
[[nodiscard]] std::string fold_turkish(std::string_view s);

// A folded text that knows where each of its bytes came from, so that a match found in
// it can be cut out of the original text.
struct FoldedText {
  std::string text;
  std::vector<std::size_t> source_begin;  // per folded byte: where its character starts
  std::vector<std::size_t> source_end;    // per folded byte: where its character ends
};
[[nodiscard]] FoldedText fold_turkish_mapped(std::string_view s);

}  // namespace velmora::text
