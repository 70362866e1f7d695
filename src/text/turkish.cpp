#include "text/turkish.hpp"

#include "text/months.hpp"
#include "text/unicode.hpp"

namespace velmora::text {
namespace {

constexpr char32_t kCapitalDottedI = U'\u0130';  // İ
constexpr char32_t kSmallDotlessI = U'\u0131';   // ı

bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }

// An ASCII lower-case letter anywhere and an ASCII capital after the first character:
// the word was written in mixed case on purpose («iPhone», «DeNiz»).
bool is_deliberate_mixed_case(std::string_view word) {
  std::size_t after_first = 0;
  (void)next_code_point(word, after_first);
  bool lower = false;
  for (char c : word) lower = lower || is_ascii_lower(c);
  if (!lower) return false;
  for (char c : word.substr(after_first)) {
    if (is_ascii_upper(c)) return true;
  }
  return false;
}

// "ı" (C4 B1) becomes "i" and the combining dot above (CC 87) goes, in a lower-cased text.
std::string fold_lowered(std::string lowered) {
  std::string out;
  out.reserve(lowered.size());
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    const char c = lowered[i];
    if (c == '\xC4' && i + 1 < lowered.size() && lowered[i + 1] == '\xB1') {
      out += 'i';
      ++i;
    } else if (c == '\xCC' && i + 1 < lowered.size() && lowered[i + 1] == '\x87') {
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

char32_t uppercase_turkish_char(char32_t c) {
  if (c == U'i') return kCapitalDottedI;
  if (c == kSmallDotlessI) return U'I';
  return upper_first(c);
}

}  // namespace

std::string lowercase_turkish(std::string_view s) {
  // The two Turkish letters first, then the general mapping, which leaves "ı" and "i"
  // as they are.
  std::string mapped;
  mapped.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(s, pos);
    if (c == U'I') {
      append_utf8(mapped, kSmallDotlessI);
    } else if (c == kCapitalDottedI) {
      mapped += 'i';
    } else {
      mapped.append(s.substr(start, pos - start));
    }
  }
  return to_lower(mapped);
}

std::string capitalize_word_turkish(std::string_view word) {
  const std::string_view w = trim(word);
  if (w.empty()) return {};
  if (is_deliberate_mixed_case(w)) return std::string(w);
  // A month word is written as the month, whichever i the keyboard gave it: «EKIM» is
  // «Ekim», not «Ekım».
  if (const auto month = month_of_word(w)) return std::string(kMonthNames[*month - 1]);
  const std::string lower = lowercase_turkish(w);
  std::size_t rest = 0;
  const char32_t first = next_code_point(lower, rest);
  std::string out;
  out.reserve(lower.size() + 1);
  append_utf8(out, uppercase_turkish_char(first));
  out.append(lower, rest);
  return out;
}

std::string title_case_turkish(std::string_view name) {
  std::string out;
  std::size_t pos = 0;
  std::size_t piece = 0;
  auto flush = [&](std::size_t end) {
    if (end > piece) {
      const std::string word = capitalize_word_turkish(name.substr(piece, end - piece));
      if (!word.empty()) {
        if (!out.empty()) out += ' ';
        out += word;
      }
    }
  };
  while (pos < name.size()) {
    const std::size_t here = pos;
    const char32_t c = next_code_point(name, pos);
    if (c == U'-' || c == U'_' || is_white_space(c)) {
      flush(here);
      piece = pos;
    }
  }
  flush(name.size());
  return out;
}

std::string fold_turkish(std::string_view s) {
  std::string lowered = to_lower(s);
  if (lowered.find_first_of("\xC4\xCC") == std::string::npos) return lowered;
  return fold_lowered(std::move(lowered));
}

FoldedText fold_turkish_mapped(std::string_view s) {
  FoldedText out;
  out.text.reserve(s.size());
  out.source_begin.reserve(s.size());
  out.source_end.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t start = pos;
    const auto byte = static_cast<unsigned char>(s[pos]);
    std::string piece;
    if (byte < 0x80) {
      ++pos;
      piece += byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : static_cast<char>(byte);
    } else {
      (void)next_code_point(s, pos);
      piece = fold_turkish(s.substr(start, pos - start));
    }
    out.text += piece;
    out.source_begin.insert(out.source_begin.end(), piece.size(), start);
    out.source_end.insert(out.source_end.end(), piece.size(), pos);
  }
  return out;
}

const MonthWord* month_in_folded(std::string_view folded) {
  for (const MonthWord& m : kMonthWords)
    if (contains(folded, m.folded)) return &m;
  return nullptr;
}

std::optional<unsigned> month_of_word(std::string_view word) {
  if (word.size() > 16) return std::nullopt;
  const std::string folded = fold_turkish(word);
  for (const MonthWord& m : kMonthWords)
    if (folded == m.folded) return m.number;
  return std::nullopt;
}

}  // namespace velmora::text
