// Locale-free Unicode text primitives shared by the name, phone and matching code:
// White_Space trimming, words, the full Unicode lower-case mapping and plain
// substring containment. Lengths are always UTF-8 bytes. Ill-formed UTF-8 never
// breaks anything: such bytes count as non-space and pass through case mapping as-is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::text {

// True for the characters of the Unicode White_Space property.
[[nodiscard]] bool is_white_space(char32_t c);

// The text without White_Space characters at both ends.
[[nodiscard]] std::string_view trim(std::string_view s);

// True when the text is empty or holds only White_Space characters.
[[nodiscard]] bool is_blank(std::string_view s);

// The maximal runs of non-White_Space characters, in order.
[[nodiscard]] std::vector<std::string_view> words(std::string_view s);
[[nodiscard]] std::size_t word_count(std::string_view s);

// The full Unicode lower-case mapping (root rules, not Turkish): "İ" becomes "i"
// followed by U+0307, "I" becomes "i".
[[nodiscard]] std::string to_lower(std::string_view s);

// First character of the full Unicode upper-case mapping of one code point
// ("ß" gives "S"); a character without an upper-case form comes back unchanged.
[[nodiscard]] char32_t upper_first(char32_t c);

// Plain substring test; the empty text is contained in every text.
[[nodiscard]] inline bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// Decodes one code point at `pos` and advances it; an ill-formed byte gives U+FFFD
// and advances by one.
[[nodiscard]] char32_t next_code_point(std::string_view s, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);

// Alphabetic, or a number of category Nd, Nl or No (Unicode's sense, not u_isalnum).
[[nodiscard]] bool is_alphanumeric(char32_t c);

// The text up to its `n`-th Unicode scalar value (all of it when shorter).
[[nodiscard]] std::string_view first_scalars(std::string_view s, std::size_t n);
// The number of Unicode scalar values of the text.
[[nodiscard]] std::size_t scalar_count(std::string_view s);

// The pieces between line feeds; a carriage return before a line feed belongs to the
// break; a final line feed starts no empty last line; an empty text has no lines.
[[nodiscard]] std::vector<std::string_view> lines(std::string_view s);

}  // namespace velmora::text
