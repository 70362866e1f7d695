/*
 * Checks lookups in the table of embedded files, and the text that prepare_index_html and the
 * policy functions build from a page, a token and service addresses. Only the first test reads
 * what the program really embeds; the others bring their own tables, pages and addresses. Results
 * are compared as exact substrings, so a changed space, attribute order or directive order fails a
 * test even where a browser would see no difference.
 */
#include "platform/assets.hpp"

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

TEST(Assets, CarriesAStartPageWithItsType) {
  const Asset* index = embedded_assets().find("/");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->path, "/index.html");
  EXPECT_EQ(index->mime, "text/html; charset=utf-8");
  EXPECT_NE(index->data.find("Velmora"), std::string_view::npos);
  EXPECT_EQ(embedded_assets().find("/yok.js"), nullptr);
  for (const Asset& asset : embedded_assets().files()) {
    EXPECT_TRUE(asset.path.starts_with("/")) << asset.path;
    EXPECT_FALSE(asset.mime.empty()) << asset.path;
  }
}

TEST(Assets, FindsFilesByExactPath) {
  // The rows are in ascending path order, like those of the other tables handed to AssetTable;
  // keep it when adding one.
  const Asset files[] = {{"/a.js", "text/javascript; charset=utf-8", "a"},
                         {"/assets/b.css", "text/css; charset=utf-8", "b"},
                         {"/index.html", "text/html; charset=utf-8", "<html>"}};
  AssetTable table(files);
  EXPECT_EQ(table.find("/assets/b.css")->data, "b");
  EXPECT_EQ(table.find("/index.html")->data, "<html>");
  // An empty path gets the start page too, while a cut-off name or one without its leading slash
  // finds nothing.
  EXPECT_EQ(table.find("")->data, "<html>");
  EXPECT_EQ(table.find("/assets/b.cs"), nullptr);
  EXPECT_EQ(table.find("assets/b.css"), nullptr);
}

TEST(Assets, PutsThePolicyAndTokenAtTheTopOfTheHead) {
  std::string html = prepare_index_html(
      "<!doctype html><html lang=\"tr\"><HEAD data-x=\"1\"><meta charset=\"UTF-8\"><script "
      "src=\"./a.js\"></script></HEAD><body></body></html>",
      "ab12");
  // A policy in a meta tag governs only what the parser meets after it, so it has to stand before
  // the first script. The upper-case tag with an attribute shows that the head is found in any
  // such spelling.
  auto head = html.find("<HEAD data-x=\"1\">");
  auto policy = html.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'; script-src 'self';");
  auto token = html.find("<meta name=\"velmora-bridge-token\" content=\"ab12\">");
  auto script = html.find("<script");
  ASSERT_NE(policy, std::string::npos);
  ASSERT_NE(token, std::string::npos);
  EXPECT_LT(head, policy);
  EXPECT_LT(policy, token);
  EXPECT_LT(token, script);

  // A <header> is not the head; without a head the tags go first; no token, no tag.
  std::string bare = prepare_index_html("<header>x</header>", "");
  EXPECT_EQ(bare.find("<meta http-equiv"), 0u);
  EXPECT_EQ(bare.find("velmora-bridge-token"), std::string::npos);
}

// The dark theme is on the root element before any script runs: the boot screen and the
// first "Yükleniyor…" are drawn dark, not light for a moment.
TEST(Assets, TheDarkThemeIsSetOnTheRootElement) {
  const std::string page = "<!doctype html><html lang=\"tr\"><head></head><body></body></html>";
  EXPECT_NE(prepare_index_html(page, "", {}, true).find("<html class=\"dark\" lang=\"tr\">"), std::string::npos);
  EXPECT_EQ(prepare_index_html(page, "", {}, false).find("class=\"dark\""), std::string::npos);
  EXPECT_NE(prepare_index_html("<html><head></head></html>", "", {}, true).find("<html class=\"dark\">"),
            std::string::npos);
  EXPECT_EQ(prepare_index_html("<htmlx><head></head>", "", {}, true).find("dark"), std::string::npos);
}

TEST(Assets, PolicyForbidsInlineAndRemoteCode) {
  const std::string policy = content_security_policy();
  // The semicolon right after 'self' proves that no other source follows in the directive.
  EXPECT_NE(policy.find("script-src 'self';"), std::string_view::npos);
  EXPECT_NE(policy.find("connect-src 'self';"), std::string_view::npos);
  EXPECT_EQ(policy.find("unsafe-eval"), std::string_view::npos);
  EXPECT_NE(policy.find("object-src 'none'"), std::string_view::npos);
  EXPECT_NE(policy.find("frame-src 'none'"), std::string_view::npos);
}

// The maker's service: its origins join connect-src and its addresses, in order, the page's
// meta tag; an address that could change the policy or the tag is left out of both.
TEST(Assets, ServiceAddressesReachThePolicyAndThePage) {
  // Two good addresses, then three to leave out: a semicolon would end the directive and start
  // another, a double quote would close the content attribute, and ftp is not a web scheme.
  const std::vector<std::string> addresses{
      "https://kendi.example:8443/velmora", "https://hizmet.example",
      "https://a.example; script-src *", "https://b.example\"><script>", "ftp://c.example"};
  EXPECT_EQ(service_origins(addresses),
            (std::vector<std::string>{"https://kendi.example:8443", "https://hizmet.example"}));
  const std::string policy = content_security_policy(addresses);
  EXPECT_NE(policy.find("connect-src 'self' https://kendi.example:8443 https://hizmet.example;"),
            std::string::npos)
      << policy;
  const std::string html = prepare_index_html("<head></head>", "", addresses);
  // Unlike the policy, the tag keeps the whole address with its path, and one space parts the
  // entries.
  EXPECT_NE(html.find(R"(<meta name="velmora-service" content="https://kendi.example:8443/velmora https://hizmet.example">)"),
            std::string::npos)
      << html;
  EXPECT_EQ(html.find("script-src *"), std::string::npos);
  EXPECT_EQ(html.find("<script>"), std::string::npos);
}

}  // namespace
}  // namespace velmora::platform
