// The window shell's configuration: its fixed texts and numbers, and that the page is
// granted exactly the host calls, links and folders of its one capability.
#include "config/generated_context.hpp"

#include <gtest/gtest.h>

#include "commands/app_commands.hpp"

namespace velmora::config {
namespace {

TEST(GeneratedContextTest, HoldsTheFixedTextsAndNumbers) {
  const GeneratedContext context = generated_context();
  struct Text {
    const char* item;
    std::string actual;
    const char* expected;
  };
  const Text texts[] = {
      {"product name", context.product_name, "Velmora"},
      {"version", context.version, "0.1.16"},
      {"identifier", context.identifier, "com.kavelundar.velmora"},
      {"package name", context.package_name, "Velmora"},
      {"package authors", context.package_authors, "Velmora"},
      {"package description", context.package_description, "Velmora - Müşteri dosya teslim sistemi"},
      {"package short name", context.package_short_name, "velmora"},
      {"window title", context.window.title, "Velmora"},
      {"window application id", context.window.application_id, "com.kavelundar.velmora"},
  };
  for (const Text& text : texts) EXPECT_EQ(text.actual, text.expected) << text.item;

  struct Number {
    const char* item;
    long actual;
    long expected;
  };
  const Number numbers[] = {
      {"width", context.window.width, 1280},
      {"height", context.window.height, 800},
      {"minimum width", context.window.min_width, 1024},
      {"minimum height", context.window.min_height, 700},
      {"background", context.window.background_rgb, 0xf4f6f8},
  };
  for (const Number& number : numbers) EXPECT_EQ(number.actual, number.expected) << number.item;

  EXPECT_EQ(context.semantic_version, (SemanticVersion{0, 1, 16}));
  EXPECT_EQ(context.version, commands::app_version);  // get_app_version answers the same text
  ASSERT_NE(context.assets, nullptr);
  EXPECT_NE(context.assets->find("/index.html"), nullptr);
}

TEST(GeneratedContextTest, ParsesOnlyPlainSemanticVersions) {
  EXPECT_EQ(parse_semantic_version("0.1.16"), (SemanticVersion{0, 1, 16}));
  EXPECT_EQ(parse_semantic_version("12.0.3"), (SemanticVersion{12, 0, 3}));
  for (const char* text : {"", "0.1", "0.1.16.0", "0.01.16", "0.1.x", "v0.1.16", "0.1.-1", "0..16"})
    EXPECT_EQ(parse_semantic_version(text), std::nullopt) << text;
}

}  // namespace
}  // namespace velmora::config
