/*
 * Pins the hash and encoding helpers to fixed outputs, then tests the signed link tokens made from
 * them. The expected tokens are put together with those same helpers, so a broken helper fails in
 * its own test first. Tokens go out through sign_link_token and come back through
 * check_link_token, and the current time is passed in as a plain number, so no test depends on the
 * clock.
 */
#include "delivery/link_token.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "delivery/crypto.hpp"

namespace velmora::delivery {
namespace {

constexpr std::string_view kSecret = "0b6f1c9e-3b7a-4d2e-9f11-2a6c5e8d7f01";

TEST(Crypto, HmacMatchesRfc4231WhateverKeyCameBefore) {
  // Keys change from one call to the next (the keyed context is kept between calls):
  // each answer is still that of its own key. Cases 1, 2 and 6 of RFC 4231, and the
  // empty key.
  struct Case { std::string key, data, mac; };
  // The 131-byte key is longer than SHA-256's 64-byte block, so HMAC hashes it first; the shorter
  // keys are padded with zeros instead.
  const std::vector<Case> cases{
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"}};
  // The second round goes from the empty key back to "Jefe" and meets each key again after others
  // were in use.
  for (int round = 0; round < 2; ++round)
    for (const Case& c : cases) EXPECT_EQ(hmac_sha256_hex(c.key, c.data), c.mac) << c.data;
  EXPECT_EQ(hmac_sha256_hex("Jefe", "what do ya want for nothing?"), cases[0].mac);  // same key twice
}

TEST(Crypto, Base64urlRoundTripsWithoutPadding) {
  struct Case { std::string_view plain, encoded; };
  // The bytes fb ff split into the six-bit values 62, 63 and 60, written "-", "_" and "8", so this
  // case needs both characters in which base64url differs from plain base64.
  for (const Case& c : {Case{"", ""}, Case{"f", "Zg"}, Case{"fo", "Zm8"}, Case{"foo", "Zm9v"},
                        Case{"\xfb\xff", "-_8"}, Case{"abc:1700000000", "YWJjOjE3MDAwMDAwMDA"}}) {
    EXPECT_EQ(base64url_encode(c.plain), c.encoded);
    EXPECT_EQ(base64url_decode(c.encoded), std::string(c.plain));
  }
  // Refused in turn: padding, a lone character (six bits make no byte), "Zh", whose unused low
  // bits are not zero and which would be a second spelling of "Zg", the plain base64 alphabet, and
  // a trailing newline.
  for (std::string_view bad : {"Zg==", "Z", "Zh", "a+b/", "Zm9v\n"})
    EXPECT_FALSE(base64url_decode(bad)) << bad;
}

TEST(LinkToken, HasTheDocumentedForm) {
  const std::string token = sign_link_token(kSecret, LinkKind::gallery, "w1", 1700000000);
  const std::string payload = "gallery:w1:1700000000";
  EXPECT_EQ(token, base64url_encode(payload) + ":" + hmac_sha256_hex(kSecret, payload));
  // A download payload has no kind in front, unlike the gallery one above: "d1:5" encodes to
  // ZDE6NQ.
  EXPECT_EQ(sign_link_token(kSecret, LinkKind::download, "d1", 5),
            "ZDE6NQ:" + hmac_sha256_hex(kSecret, "d1:5"));
}

TEST(LinkToken, ChecksKindSignatureAndExpiry) {
  const auto download = sign_link_token(kSecret, LinkKind::download, "d-1", 1000);
  const auto gallery = sign_link_token(kSecret, LinkKind::gallery, "w:1", 1000);
  const auto verify = sign_link_token(kSecret, LinkKind::verify, "s-1", 1000);

  // The expiry second itself still counts as valid: 1000 passes here, and 1001 is expired in the
  // table below.
  auto claims = check_link_token(kSecret, LinkKind::download, download, 1000);
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->id, "d-1");
  EXPECT_EQ(claims->expires_at, 1000);
  // The payload is "gallery:w:1:1000", so the id has to run up to the last colon.
  EXPECT_EQ(check_link_token(kSecret, LinkKind::gallery, gallery, 10)->id, "w:1");
  EXPECT_EQ(check_link_token(kSecret, LinkKind::verify, verify, 10)->id, "s-1");

  struct Case { LinkKind kind; std::string token; std::int64_t now; TokenProblem problem; };
  std::string tampered = download;
  // Swaps the last hex digit for a different one, so the token keeps its form and only the
  // signature is wrong.
  tampered.back() = tampered.back() == '0' ? '1' : '0';
  // Tokens of another kind carry a good signature under the same secret, yet asking for the wrong
  // kind gives forged, just like a bad signature or a malformed token.
  const Case cases[] = {
      {LinkKind::download, download, 1001, TokenProblem::expired},
      {LinkKind::download, tampered, 10, TokenProblem::forged},
      {LinkKind::download, sign_link_token("other", LinkKind::download, "d-1", 9999), 10,
       TokenProblem::forged},
      {LinkKind::download, gallery, 10, TokenProblem::forged},
      {LinkKind::download, verify, 10, TokenProblem::forged},
      {LinkKind::gallery, download, 10, TokenProblem::forged},
      {LinkKind::verify, gallery, 10, TokenProblem::forged},
      {LinkKind::download, "", 10, TokenProblem::forged},
      {LinkKind::download, "abc", 10, TokenProblem::forged},
      {LinkKind::download, download.substr(0, download.size() - 1), 10, TokenProblem::forged},
      // The signature must be exactly our lower-case hex.
      {LinkKind::download, download.substr(0, download.find(':') + 1) +
                               std::string(64, 'A'), 10, TokenProblem::forged},
  };
  for (const Case& c : cases) {
    auto result = check_link_token(kSecret, c.kind, c.token, c.now);
    ASSERT_FALSE(result) << c.token;
    EXPECT_EQ(result.error(), c.problem) << c.token;
  }
}

TEST(LinkToken, RejectsAPayloadWithoutAnExpiry) {
  // Both payloads are signed correctly, so the refusal has to come from reading the expiry. At
  // time 0 a lenient reading of "12x" as 12 would still be in the future and would pass.
  const std::string payload = "d-1";
  const std::string token = base64url_encode(payload) + ":" + hmac_sha256_hex(kSecret, payload);
  EXPECT_FALSE(check_link_token(kSecret, LinkKind::download, token, 0));
  const std::string odd = "d-1:12x";
  EXPECT_FALSE(check_link_token(kSecret, LinkKind::download,
                                base64url_encode(odd) + ":" + hmac_sha256_hex(kSecret, odd), 0));
}

}  // namespace
}  // namespace velmora::delivery
