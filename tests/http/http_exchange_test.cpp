// The request's form and query fields as the route handlers receive them.
#include "http/http_exchange.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velmora::http {
namespace {

TEST(Form, FieldsAreDecodedWithPlusAsSpace) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case { std::string_view text; Pairs pairs; };
  const std::vector<Case> cases{
      {"a=1&b=%C3%A7+x", {{"a", "1"}, {"b", "ç x"}}},
      {"phone=%2B90+532+000&otp=123456", {{"phone", "+90 532 000"}, {"otp", "123456"}}},
      {"id=1&id=2&&t", {{"id", "1"}, {"id", "2"}, {"t", ""}}},
      {"k%3D=v%3D1&=x", {{"k=", "v=1"}, {"", "x"}}},
      {"a=%zz%4+&b=%", {{"a", "%zz%4 "}, {"b", "%"}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    Pairs got;
    parse_form(c.text, got);
    EXPECT_EQ(got, c.pairs) << c.text;
  }
}

}  // namespace
}  // namespace velmora::http
