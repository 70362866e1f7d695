#include "delivery/health.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "delivery/crypto.hpp"
#include "delivery/download_server.hpp"

namespace velmora::delivery {
namespace {

using namespace std::chrono_literals;
constexpr std::string_view kSecret = "5f0b2c1d-8e9a-4b7c-a6d5-3e2f1a0b9c8d";

std::string base_of(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

TEST(Health, NonceForm) {
  EXPECT_TRUE(is_health_nonce(new_health_nonce()));
  EXPECT_TRUE(is_health_nonce("abcdefghij_-KLMNOP"));
  for (std::string_view bad : {"", "short", "0123456789abcde:", "deadbeefdeadbeef d",
                               "d-1:1700000000000"})
    EXPECT_FALSE(is_health_nonce(bad)) << bad;
  EXPECT_FALSE(is_health_nonce(std::string(129, 'a')));
  EXPECT_FALSE(health_proof(kSecret, "d-1:99999999999"));  // never a link signature
}

TEST(Health, ServerAnswersWithProofForANonce) {
  auto server = spawn_download_server(std::string(kSecret), 0, "127.0.0.1");
  ASSERT_TRUE(server) << server.error().message;
  ASSERT_GT((*server)->port(), 0);
  httplib::Client client("127.0.0.1", (*server)->port());

  auto plain = client.Get("/health");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 200);
  EXPECT_EQ(plain->body, "Velmora OK");
  EXPECT_EQ(plain->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_FALSE(plain->has_header("X-Velmora-Proof"));

  const std::string nonce = new_health_nonce();
  auto proved = client.Get("/health?c=" + nonce);
  ASSERT_TRUE(proved);
  EXPECT_EQ(proved->body, "Velmora OK");
  EXPECT_EQ(proved->get_header_value("X-Velmora-Proof"), hmac_sha256_hex(kSecret, nonce));

  auto odd = client.Get("/health?c=a:b");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->body, "Velmora OK");
  EXPECT_FALSE(odd->has_header("X-Velmora-Proof"));

  EXPECT_TRUE(check_health_with_proof(base_of((*server)->port()), kSecret, 4s));
  EXPECT_FALSE(check_health_with_proof(base_of((*server)->port()), "another-secret", 4s));
}

TEST(Health, AServerWithoutOurProofIsNotUs) {
  httplib::Server impostor;
  impostor.Get("/health", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Velmora-Proof", std::string(64, '0'));
    res.set_content("Velmora OK", "text/plain");
  });
  const int port = impostor.bind_to_any_port("127.0.0.1");
  std::thread t([&] { impostor.listen_after_bind(); });
  while (!impostor.is_running()) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(check_health_with_proof(base_of(port), kSecret, 4s));
  impostor.stop();
  t.join();
  // Nobody listening at all.
  EXPECT_FALSE(check_health_with_proof(base_of(port), kSecret, 2s));
}

TEST(Health, StopReturnsAtOnceAndFreesThePort) {
  auto server = spawn_download_server(std::string(kSecret), 0, "127.0.0.1");
  ASSERT_TRUE(server);
  const std::uint16_t port = (*server)->port();
  // A keep-alive client holds a connection open across the stop.
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  ASSERT_TRUE(client.Get("/health"));

  const auto start = std::chrono::steady_clock::now();
  stop_download_server(**server);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);

  // The next start of the program binds the same port at once (the open keep-alive
  // connection does not hold it).
  auto again = spawn_download_server(std::string(kSecret), port, "127.0.0.1");
  EXPECT_TRUE(again) << again.error().message;
}

TEST(Health, ABusyPortFailsWithATurkishText) {
  auto first = spawn_download_server(std::string(kSecret), 0, "127.0.0.1");
  ASSERT_TRUE(first);
  auto second = spawn_download_server(std::string(kSecret), (*first)->port(), "127.0.0.1");
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().message.find("İndirme sunucusu başlatılamadı"), std::string::npos);
}

}  // namespace
}  // namespace velmora::delivery
