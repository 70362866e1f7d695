// Turkish capitalisation of person names: lower-casing with the Turkish dotted and
// dotless i, one word capitalised, a whole name title-cased. Pure functions; an
// empty input gives an empty text.
#pragma once

#include <string>
#include <string_view>

namespace velmora::text {

// "I" becomes "ı", "İ" becomes "i", every other character its full Unicode lower case.
[[nodiscard]] std::string lowercase_turkish(std::string_view s);

// The trimmed word with its first character upper-cased by the Turkish rules and the
// rest lower-cased; a mixed-case word such as «McDonald» is kept as written.
[[nodiscard]] std::string capitalize_word_turkish(std::string_view word);

// Every piece between whitespace, "-" and "_" capitalised, joined by one space.
[[nodiscard]] std::string title_case_turkish(std::string_view name);

}  // namespace velmora::text
