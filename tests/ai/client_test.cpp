// The chat-completion client against the fake service over HTTPS with the test CA.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "ai/client.hpp"
#include "fake_ai_suite.hpp"

namespace velmora::ai {
namespace {

using namespace std::chrono_literals;
using test::FakeAi;

class AiClient : public FakeAiSuite {
 protected:
  void SetUp() override { ai_->script({}); }

  std::vector<std::chrono::milliseconds> waits;
  AiClientOptions options() {
    AiClientOptions o = fake_client();
    o.head = o.body = 1000ms;
    o.sleep = [this](std::chrono::milliseconds w) { waits.push_back(w); };
    return o;
  }
  static records::AppSettings settings(std::string provider, std::string key = " anahtar ", std::string model = "") {
    records::AppSettings s;
    s.ai_provider = std::move(provider);
    s.groq_api_key = s.gemini_api_key = s.openai_api_key = std::move(key);
    s.openai_model = std::move(model);
    return s;
  }
};

TEST_F(AiClient, EachProviderGetsItsPathKeyAndModel) {
  const struct {
    const char* provider;
    const char* model;
    const char* path;
    const char* sent_model;
    const char* label;
  } cases[] = {
      {"groq", "", "/openai/v1/chat/completions", "llama-3.3-70b-versatile", "Groq"},
      {"gemini", "  ", "/v1beta/openai/chat/completions", "gemini-2.5-flash", "Gemini"},
      {"openai", " gpt-4o ", "/v1/chat/completions", "gpt-4o", "OpenAI"},
  };
  for (const auto& c : cases) {
    ai_->script({FakeAi::reply("  OK\n")});
    auto answer = test_ai_connection(settings(c.provider, " anahtar ", c.model), options());
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, fmt::format("AI bağlantısı başarılı. Sağlayıcı: {} · Model: {} · Yanıt: OK", c.label,
                                   c.sent_model));
    const auto requests = ai_->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, c.path);
    EXPECT_EQ(requests[0].authorization, "Bearer anahtar");
    EXPECT_EQ(requests[0].body.size(), 3u);
    EXPECT_EQ(requests[0].body["model"], c.sent_model);
    EXPECT_EQ(requests[0].body["max_tokens"], 16);
    EXPECT_EQ(requests[0].body["messages"][1]["content"], "ping");
  }
}

TEST_F(AiClient, SetUpTextsComeFirst) {
  EXPECT_EQ(test_ai_connection(settings("off")).error().message, "AI kapalı. Test için bir sağlayıcı seçin.");
  EXPECT_EQ(test_ai_connection(settings("Groq")).error().message, "AI yapılandırılmamış");
  EXPECT_EQ(test_ai_connection(settings("gemini", "   ")).error().message, "Gemini API anahtarı gerekli");
  EXPECT_FALSE(is_ai_configured(settings("Groq")));
  EXPECT_EQ(ai_chat_completion(settings("Groq"), nlohmann::json::array(), std::nullopt, 16).error().message,
            "AI kapalı");
  EXPECT_TRUE(ai_->requests().empty());
}

TEST_F(AiClient, RateLimitIsRetriedThreeTimes) {
  FakeAi::Answer limited{429, R"({"error":"slow down"})", {{"Retry-After", "120"}}, {}, {}};
  ai_->script({limited});
  auto answer = test_ai_connection(settings("groq"), options());
  EXPECT_EQ(answer.error().message,
            "Sağlayıcı limiti doldu. Biraz bekleyip tekrar deneyin veya başka model seçin.");
  EXPECT_EQ(ai_->requests().size(), 4u);
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{3250ms, 5750ms, 8250ms}));

  auto raw = ai_chat_completion(settings("groq"), nlohmann::json::array(), std::nullopt, 16, options());
  EXPECT_EQ(raw.error().message, R"(AI isteği başarısız (429 Too Many Requests): {"error":"slow down"})");
}

TEST(AiRateLimit, TheHintDecidesTheWaitUpToThirtySeconds) {
  const struct {
    int attempt;
    const char* body;
    long long ms;
  } cases[] = {
      {1, "Please try again in 7.66s.", 8410}, {1, "try again in 1m30s", 1750}, {2, "try again in s", 5750},
      {1, "Try again in 3s", 3250},            {1, "try again in 99999999s", 30000}, {3, "", 8250},
      {1, "try again in 1e400", 1750},
  };
  for (const auto& c : cases) EXPECT_EQ(rate_limit_wait(c.attempt, c.body).count(), c.ms) << c.body;
}

TEST_F(AiClient, FailuresAreOneTextEach) {
  const std::string url = ai_->base() + "/openai/v1/chat/completions";
  // An answer of `bytes` bytes: no choices, then white space.
  const auto padded_to = [](std::size_t bytes) {
    std::string body = R"({"choices":[]})";
    body.resize(bytes, ' ');
    return body;
  };
  std::string long_failure;
  for (int i = 0; i < 2500; ++i) long_failure += "ş";  // two bytes each
  const struct {
    const char* name;
    FakeAi::Answer answer;
    std::string want;
    std::size_t requests;
  } cases[] = {
      {"500 once", {500, "iç hata", {}, {}, {}}, "AI testi başarısız: AI isteği başarısız (500 Internal Server Error): iç hata", 1},
      {"503 once", {503, "", {}, {}, {}}, "AI testi başarısız: AI isteği başarısız (503 Service Unavailable): ", 1},
      {"401", {401, "bad key", {}, {}, {}}, "API anahtarı geçersiz veya reddedildi. Anahtarı kontrol edip tekrar deneyin.", 1},
      {"400 naming a connection", {400, "connection reset", {}, {}, {}},
       "AI sunucusuna bağlanılamadı. İnternet bağlantınızı kontrol edin. (Teknik: AI isteği başarısız (400 Bad Request): connection reset)", 1},
      {"307 not followed", {307, "", {{"Location", "https://127.0.0.1:1/x"}}, {}, {}},
       "AI testi başarısız: AI isteği başarısız (307 Temporary Redirect): ", 1},
      {"not JSON", {200, "<html>", {}, {}, {}}, "AI testi başarısız: error decoding response body", 1},
      {"withheld head", {200, "{}", {}, 2500ms, {}},
       "AI sunucusuna bağlanılamadı. İnternet bağlantınızı kontrol edin. (Teknik: error sending request for url (" + url + "))", 1},
      {"trickled body", {200, R"({"choices":[]})", {}, {}, 150ms}, "AI testi başarısız: error decoding response body", 1},
      {"empty choices", {200, R"({"choices":[]})", {}, {}, {}}, "AI bağlantısı başarılı. Sağlayıcı: Groq · Model: llama-3.3-70b-versatile", 1},
      {"tool call beside content", {200, R"({"choices":[{"message":{"content":"OK","tool_calls":[{"function":{"name":"x","arguments":"{}"}}]}}]})", {}, {}, {}},
       "AI bağlantısı başarılı. Sağlayıcı: Groq · Model: llama-3.3-70b-versatile · Yanıt: OK", 1},
      {"4 MiB exactly", {200, padded_to(4u << 20), {}, {}, {}}, "AI bağlantısı başarılı. Sağlayıcı: Groq · Model: llama-3.3-70b-versatile", 1},
      {"a byte over 4 MiB", {200, padded_to((4u << 20) + 1), {}, {}, {}}, "AI testi başarısız: error decoding response body", 1},
      {"a long failure body cut at 2,000 characters", {500, long_failure, {}, {}, {}},
       "AI testi başarısız: AI isteği başarısız (500 Internal Server Error): " + long_failure.substr(0, 4000), 1},
      {"bad tool call", {200, R"({"choices":[{"message":{"content":"OK","tool_calls":[{"function":{"name":1}}]}}]})", {}, {}, {}},
       "AI testi başarısız: error decoding response body", 1},
  };
  for (const auto& c : cases) {
    ai_->script({c.answer});
    auto answer = test_ai_connection(settings("groq"), options());
    EXPECT_EQ(answer ? *answer : answer.error().message, c.want) << c.name;
    EXPECT_EQ(ai_->requests().size(), c.requests) << c.name;
  }
}

TEST_F(AiClient, ClosedPortAndUntrustedCertificateAreSendingFailures) {
  AiClientOptions closed = options();
  closed.base = [](std::string_view) { return std::string("https://127.0.0.1:1"); };
  EXPECT_EQ(ai_chat_completion(settings("openai"), nlohmann::json::array(), std::nullopt, 16, closed).error().message,
            "error sending request for url (https://127.0.0.1:1/v1/chat/completions)");
  AiClientOptions untrusted = options();
  untrusted.ca_file.clear();  // the system's store does not know the test CA
  EXPECT_EQ(ai_chat_completion(settings("openai"), nlohmann::json::array(), std::nullopt, 16, untrusted).error().message,
            "error sending request for url (" + ai_->base() + "/v1/chat/completions)");
  EXPECT_TRUE(ai_->requests().empty());
}

}  // namespace
}  // namespace velmora::ai
