// UTF-8 text helpers that need no locale: repairing invalid sequences with U+FFFD and
// trimming Unicode white space.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// True when `text` is well-formed UTF-8.
[[nodiscard]] bool is_valid_utf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD (one per maximal ill-formed
// subpart, as the Unicode standard recommends). Valid text comes back unchanged.
[[nodiscard]] std::string repair_utf8(std::string_view text);

// True for the 25 code points of the Unicode White_Space property.
[[nodiscard]] bool is_unicode_white_space(char32_t c);

// `text` without leading and trailing Unicode white space. `text` must be valid UTF-8.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

}  // namespace velmora
