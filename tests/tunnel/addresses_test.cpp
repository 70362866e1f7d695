#include "links/public_address.hpp"

#include <gtest/gtest.h>

#include "tunnel/settings_migration.hpp"

namespace velmora::tunnel {
namespace {

using namespace velmora::links;

TEST(Addresses, CustomerForm) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"bore.pub:4242", "http://bore.pub:4242"},
      {"https://bore.pub:4242/", "http://bore.pub:4242"},
      {"  http://BORE.pub:4242/indir?t=x ", "http://bore.pub:4242"},
      {"abc.trycloudflare.com", "https://abc.trycloudflare.com"},
      {"https://abc.trycloudflare.com/", "https://abc.trycloudflare.com"},
      {"http://127.0.0.2:8080", "http://127.0.0.2:8080"},
  };
  for (const auto& c : cases) EXPECT_EQ(customer_bore_url(c.in), c.out) << c.in;
}

TEST(Addresses, SuitableForCustomers) {
  for (std::string_view ok : {"https://abc.trycloudflare.com", "http://bore.pub:4242",
                              "http://127.0.0.2:9000"})
    EXPECT_TRUE(is_customer_suitable_url(ok)) << ok;
  for (std::string_view bad : {"", "bore.pub:4242", "http://localhost:19847",
                               "http://127.0.0.1:19847", "https://abc.loca.lt",
                               "https://x.localtunnel.me", "ftp://files.example.org"})
    EXPECT_FALSE(is_customer_suitable_url(bad)) << bad;
}

TEST(Addresses, LocaltunnelHostsAreMatchedAsWritten) {
  EXPECT_TRUE(is_localtunnel_url("https://abc.loca.lt"));
  EXPECT_TRUE(is_localtunnel_url("https://abc.localtunnel.me"));
  EXPECT_FALSE(is_localtunnel_url("https://abc.LOCA.LT"));  // a plain, case-sensitive test
  EXPECT_TRUE(is_bore_relay_url("HTTP://BORE.PUB:1"));
}

TEST(Addresses, BlockPages) {
  EXPECT_TRUE(looks_like_block_page("<h1>ERİŞİM ENGELLENMİŞTİR</h1>"));
  EXPECT_TRUE(looks_like_block_page("5651 sayılı Kanun kapsamında koruma tedbiri"));
  EXPECT_TRUE(looks_like_block_page("<a href=\"https://www.btk.gov.tr\">"));
  EXPECT_FALSE(looks_like_block_page("Velmora OK"));
  EXPECT_FALSE(looks_like_block_page("<title>502 Bad Gateway</title>"));
  EXPECT_FALSE(looks_like_block_page(""));
}

TEST(Addresses, CloudflareNamedTunnelAddress) {
  for (std::string_view ok : {"https://teslimat.studyom.com", "https://a.b.studyom.com.tr/",
                              "https://indir.studyom.com.tr", "HTTPS://Dosya.Studyom.Net"})
    EXPECT_TRUE(is_valid_cloudflared_url(ok)) << ok;
  for (std::string_view bad : {"", "   ", "studyom.com", "https://studyom.com",
                               "https://studyom.com.tr", "http://teslimat.studyom.com",
                               "https://tunnel.example.com", "https://teslimat.ornek.com",
                               "https://files.yourdomain.com"})
    EXPECT_FALSE(is_valid_cloudflared_url(bad)) << bad;
}

}  // namespace
}  // namespace velmora::tunnel
