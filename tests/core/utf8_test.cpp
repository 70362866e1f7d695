#include <gtest/gtest.h>

#include "core/utf8.hpp"

TEST(Utf8, RepairReplacesEachMaximalIllFormedSubpart) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"düğün İzmir", "düğün İzmir"},
      {"a\xff" "b", "a\uFFFD" "b"},
      {"\xc3", "\uFFFD"},                      // truncated two-byte sequence
      {"\xe2\x82", "\uFFFD"},                  // truncated three-byte sequence: one subpart
      {"\xe2\x82" "A", "\uFFFD" "A"},
      {"\xc0\xaf", "\uFFFD\uFFFD"},            // overlong form: two subparts
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},          // emoji stays
      // Around the runs of plain ASCII read eight bytes at a time.
      {"12345678\xff", "12345678\uFFFD"},
      {"1234567\xc3\xbc" "abcdefgh", "1234567\xc3\xbc" "abcdefgh"},  // ü across a run's end
      {"1234567\xc3", "1234567\uFFFD"},
      {"abcdefghijklmnop\x80qrstuvwx", "abcdefghijklmnop\uFFFDqrstuvwx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(velmora::repair_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(velmora::is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  gpt-4o \t\n", "gpt-4o"},
      {"\u00a0\u3000model\u2009", "model"},
      {"\u200bmodel", "\u200bmodel"},  // zero-width space is not white space
      {"   ", ""},
      {"a b", "a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(velmora::trim_white_space(c.in), c.out) << c.in;
}
