// Phone numbers in the one stored form: ASCII digits after a "+", Turkish numbers
// given the country code 90. Every phone that is stored or compared goes through it.
#pragma once

#include <string>
#include <string_view>

namespace velmora::text {

// «0532 123 45 67», «532 123 45 67» and «+90 (532) 123 45 67» all give «+905321234567»;
// a text without any ASCII digit comes back trimmed.
[[nodiscard]] std::string normalize_phone(std::string_view phone);

// The number of ASCII digits "0" to "9" in the text.
[[nodiscard]] std::size_t ascii_digit_count(std::string_view s);

}  // namespace velmora::text
