#include "text/turkish.hpp"

#include <algorithm>
#include <cstdint>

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

// What a two-byte character of a lower-cased text folds to: a plain letter, nothing
// ('\0': a combining mark dropped), or itself (-1). The month fold touches only "ı" and
// the combining dot above.
int folded_pair(char lead, char trail, bool month_fold) {
  const auto pair =
      static_cast<std::uint16_t>((static_cast<unsigned char>(lead) << 8) | static_cast<unsigned char>(trail));
  switch (pair) {
    case 0xC4B1: return 'i';  // ı
    case 0xCC87: return '\0';  // combining dot above
    default: break;
  }
  if (month_fold) return -1;
  switch (pair) {
    case 0xC59F: return 's';  // ş
    case 0xC49F: return 'g';  // ğ
    case 0xC3A7: return 'c';  // ç
    case 0xC3B6: return 'o';  // ö
    case 0xC3BC: return 'u';  // ü
    case 0xCC86:              // combining breve
    case 0xCC88:              // combining diaeresis
    case 0xCCA7: return '\0';  // combining cedilla
    default: return -1;
  }
}

// Folds in place: the folded text is never longer, so it is written over the one read.
// Only the lead bytes C3, C4, C5 and CC begin a character that folds; the runs between
// them are moved as they are.
std::string fold_lowered(std::string lowered, bool month_fold) {
  const char* leads = month_fold ? "\xC4\xCC" : "\xC3\xC4\xC5\xCC";
  std::size_t from = lowered.find_first_of(leads);
  if (from == std::string::npos) return lowered;
  std::size_t to = from;
  while (from != std::string::npos) {
    const int folded = from + 1 < lowered.size() ? folded_pair(lowered[from], lowered[from + 1], month_fold) : -1;
    std::size_t next = from + 1;
    if (folded < 0) {
      lowered[to++] = lowered[from];
    } else {
      if (folded != '\0') lowered[to++] = static_cast<char>(folded);
      next = from + 2;
    }
    from = lowered.find_first_of(leads, next);
    const std::size_t end = from == std::string::npos ? lowered.size() : from;
    std::copy(lowered.begin() + static_cast<std::ptrdiff_t>(next), lowered.begin() + static_cast<std::ptrdiff_t>(end),
              lowered.begin() + static_cast<std::ptrdiff_t>(to));
    to += end - next;
  }
  lowered.resize(to);
  return lowered;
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

std::string fold_turkish(std::string_view s) { return fold_lowered(to_lower(s), false); }

std::string fold_turkish_i(std::string_view s) { return fold_lowered(to_lower(s), true); }

FoldedText fold_turkish_i_mapped(std::string_view s) {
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
      piece = fold_turkish_i(s.substr(start, pos - start));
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
  const std::string folded = fold_turkish_i(word);
  for (const MonthWord& m : kMonthWords)
    if (folded == m.folded) return m.number;
  return std::nullopt;
}

}  // namespace velmora::text
