// The assistant's chat-completion client: one request to the provider the studio chose
// (Groq, Gemini or OpenAI, OpenAI's protocol), with the rate-limit retries, and the
// connection test behind `test_ai`. Keeps nothing between calls; touches no database.
//
// The key travels only over HTTPS with the peer and its name verified; no redirect is
// followed and no header is logged. Where the requests go (the endpoint bases, a CA file)
// is a seam that only tests set, in code.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "records/app_settings.hpp"
#include "records/documents.hpp"

namespace velmora::ai {

struct AiClientOptions {
  // The provider's API base ("https://host[:port]"); empty: the public host.
  std::function<std::string(std::string_view provider)> base;
  std::string ca_file;                           // empty: the system's store
  std::chrono::milliseconds head{30000};         // request sent to the answer's head
  std::chrono::milliseconds body{30000};         // the body, once more
  std::function<void(std::chrono::milliseconds)> sleep;  // empty: the thread sleeps
};

[[nodiscard]] std::string default_ai_model(std::string_view provider);
[[nodiscard]] bool is_ai_configured(const records::AppSettings& settings);

// One chat completion; `messages` is the list of {role, content} objects sent unchanged.
[[nodiscard]] Result<records::ChatResponse> ai_chat_completion(
    const records::AppSettings& settings, const nlohmann::json& messages,
    const std::optional<std::string>& model, std::uint32_t max_tokens,
    const AiClientOptions& options = {});

[[nodiscard]] std::string classify_ai_error(std::string_view failure);
[[nodiscard]] Result<std::string> test_ai_connection(const records::AppSettings& settings,
                                                     const AiClientOptions& options = {});

// The provider's label ("Groq", "Gemini", "OpenAI"); empty for any other value.
[[nodiscard]] std::string_view ai_provider_label(std::string_view provider);

// The wait before retry `attempt` (1 to 3) after a 429 with `body`: the provider's
// "try again in N" hint or attempt × 2.5 s, plus 0.75 s, at most 30 s.
[[nodiscard]] std::chrono::milliseconds rate_limit_wait(int attempt, std::string_view body);

}  // namespace velmora::ai
