// The WhatsApp send through the relay against a fake relay in the test process: the
// request's form, the failures in their order, no redirect followed, https verified
// against the test CA, and http only on loopback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "conversation_fixture.hpp"
#include "relay/whatsapp_send.hpp"

namespace velmora::relay {
namespace {

records::AppSettings relay_settings(std::string url) {
  records::AppSettings s;
  s.relay_url = std::move(url);
  s.relay_api_key = "anahtar";
  s.whatsapp_phone_id = "pid";
  s.whatsapp_token = "tok";
  return s;
}

TEST(RelaySend, TheBodyIsCompactWithItsKeysInOrder) {
  EXPECT_EQ(send_request_body("+90 532", "Merhaba \"Elif\"\nİyi günler", "p", "t"),
            R"({"message":"Merhaba \"Elif\"\nİyi günler","phone_id":"p","to":"+90 532","token":"t"})");
}

TEST(RelaySend, FailuresComeInTheirOrderAndNothingIsSentForTheEarlyOnes) {
  test::FakeRelay relay({}, false);
  relay.script("POST /moved/api/whatsapp/send", {{.status = 307, .body = "", .headers = {{"Location", "/api/whatsapp/send"}}}});
  struct Case {
    std::string url, token, fails;
  } cases[] = {
      {" \t", "tok", "Relay sunucu adresi yapılandırılmamış"},
      {relay.base(), "", "WhatsApp API bilgileri eksik"},
      {"http://relay.example.com", "tok", "Relay adresi https:// ile başlamalı."},
      {"ftp://127.0.0.1", "tok", "Relay adresi https:// ile başlamalı."},
      {relay.base() + "/moved", "tok", "WhatsApp gönderimi başarısız: "},  // a 307 is not followed
      {"http://127.0.0.1:1", "tok", "Relay sunucusuna bağlanılamadı"},
  };
  for (const Case& c : cases) {
    auto settings = relay_settings(c.url);
    settings.whatsapp_token = c.token;
    const auto sent = send_whatsapp_message(settings, "+905321234567", "Merhaba");
    ASSERT_FALSE(sent) << c.url;
    EXPECT_EQ(sent.error().message, c.fails) << c.url;
  }
  // Only the redirected request reached the relay: its target was not asked.
  ASSERT_EQ(relay.requests().size(), 1u);
  EXPECT_EQ(relay.requests()[0].target, "/moved/api/whatsapp/send");
  relay.reset();

  // An empty key does not stop a send; slashes and blanks at the end are dropped.
  auto settings = relay_settings(relay.base() + "// ");
  settings.relay_api_key.clear();
  EXPECT_TRUE(send_whatsapp_message(settings, "+905321234567", "Merhaba"));
  ASSERT_EQ(relay.requests().size(), 1u);
  EXPECT_EQ(relay.requests()[0].api_key.value_or(""), "");
}

TEST(RelaySend, HttpsIsVerifiedAgainstTheTestCa) {
  test::TempDir pki;
  test::make_test_pki(pki.path);
  httplib::SSLServer server((pki.path / "server-chain.pem").c_str(), (pki.path / "server.key").c_str());
  int hits = 0;
  server.Post("/api/whatsapp/send", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("{}", "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  const auto settings = relay_settings("https://localhost:" + std::to_string(port));
  {
    test::ScopedEnv ca("VELMORA_TEST_CA_FILE", (pki.path / "ca.pem").string());
    EXPECT_TRUE(send_whatsapp_message(settings, "+905321234567", "Merhaba"));
  }
  // Without the test CA the certificate is not trusted.
  const auto untrusted = send_whatsapp_message(settings, "+905321234567", "Merhaba");
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().message, "Relay sunucusuna bağlanılamadı");
  server.stop();
  serving.join();
  EXPECT_EQ(hits, 1);
}

}  // namespace
}  // namespace velmora::relay
