#include "text/phone.hpp"

#include <algorithm>

#include "text/unicode.hpp"

namespace velmora::text {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::size_t ascii_digit_count(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), is_ascii_digit));
}

std::string normalize_phone(std::string_view phone) {
  std::string digits;
  for (char c : phone) {
    if (is_ascii_digit(c)) digits += c;
  }
  if (digits.empty()) return std::string(trim(phone));
  if (digits.size() == 12 && digits.starts_with("90")) return "+" + digits;
  if (digits.size() == 11 && digits.front() == '0') return "+90" + digits.substr(1);
  if (digits.size() == 10) return "+90" + digits;
  return "+" + digits;
}

}  // namespace velmora::text
