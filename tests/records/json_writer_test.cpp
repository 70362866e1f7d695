#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "records/json.hpp"
#include "records/node_json.hpp"

namespace velmora::records {
namespace {

TEST(FloatForm, ShortestTextWithFractionOrExponent) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {55, "55.0"},
      {0, "0.0"},
      {-0.0, "-0.0"},
      {0.5, "0.5"},
      {-2.5, "-2.5"},
      {1.5, "1.5"},
      {1610612736.0 / 1073741824.0, "1.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123.456, "123.456"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.23e17, "1.23e17"},
      {1e-5, "0.00001"},
      {1.234e-5, "0.00001234"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {std::nan(""), "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  std::vector<std::string> texts;
  for (const auto& c : cases) {
    EXPECT_EQ(format_float(c.value), c.text) << c.text;
    if (std::isfinite(c.value)) {
      EXPECT_EQ(std::strtod(format_float(c.value).c_str(), nullptr), c.value) << c.text;
    }
    texts.push_back(to_json(std::vector<double>{c.value}));
  }
  testing::expect_node_parses(texts);
}

TEST(StringForm, EscapesOnlyWhatJsonNeeds) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"", R"("")"},
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f/", "\"\x7f/\""},
      {"çğİş € 😀", "\"çğİş € 😀\""},
      // Invalid UTF-8: one U+FFFD per maximal ill-formed part, never a failure.
      {"a\xff" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"a\xc3", "\"a\xEF\xBF\xBD\""},
      {"\xe2\x82(", "\"\xEF\xBF\xBD(\""},
      {"\xf0\x9f\x98", "\"\xEF\xBF\xBD\""},
      {"\xed\xa0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate's encoding
      {"\xc0\xaf", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // an overlong "/"
  };
  std::vector<std::string> texts;
  for (const auto& c : cases) {
    std::string out;
    append_json_string(out, c.text);
    EXPECT_EQ(out, c.json);
    texts.push_back(out);
  }
  testing::expect_node_parses(texts);
}

TEST(Layouts, CompactAndPrettyOfAssembledValues) {
  OrderedJson ordered;
  ordered["z"] = 1;
  ordered["a"] = {{"x", nullptr}, {"list", {-5, 2.0, "s"}}};
  ordered["empty_object"] = OrderedJson::object();
  ordered["empty_list"] = OrderedJson::array();
  EXPECT_EQ(write_json(ordered),
            R"({"z":1,"a":{"x":null,"list":[-5,2.0,"s"]},"empty_object":{},"empty_list":[]})");
  EXPECT_EQ(write_json(ordered, Layout::pretty),
            "{\n"
            "  \"z\": 1,\n"
            "  \"a\": {\n"
            "    \"x\": null,\n"
            "    \"list\": [\n"
            "      -5,\n"
            "      2.0,\n"
            "      \"s\"\n"
            "    ]\n"
            "  },\n"
            "  \"empty_object\": {},\n"
            "  \"empty_list\": []\n"
            "}");

  // An assembled object is written in ascending byte order of its keys.
  Json sorted;
  sorted["b"] = true;
  sorted["Z"] = false;
  sorted["\xc3\xa7"] = 1u;  // ç sorts after every ASCII key
  sorted["a"] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(write_json(sorted), "{\"Z\":false,\"a\":null,\"b\":true,\"\xc3\xa7\":1}");
  EXPECT_EQ(write_json(Json::array()), "[]");
  EXPECT_EQ(write_json(Json::object(), Layout::pretty), "{}");

  testing::expect_node_parses({write_json(ordered), write_json(ordered, Layout::pretty), write_json(sorted)});
}

TEST(Layouts, IntegersInPlainDecimal) {
  EXPECT_EQ(to_json(std::vector<std::int64_t>{0, -1, std::numeric_limits<std::int64_t>::min(), 5000000000}),
            "[0,-1,-9223372036854775808,5000000000]");
  EXPECT_EQ(to_json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(to_json(std::uint16_t{65535}), "65535");
}

}  // namespace
}  // namespace velmora::records
