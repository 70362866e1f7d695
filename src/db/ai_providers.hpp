// The chat-completion providers the studio can choose and their model lists: the settings
// store keeps `openai_model` within the chosen provider's list, the assistant's client
// takes a provider's first model as its default.
#pragma once

#include <array>
#include <string_view>

namespace velmora::db {

struct AiProvider {
  std::string_view name;                   // the `ai_provider` value
  std::array<std::string_view, 3> models;  // the first is the provider's default
};

inline constexpr AiProvider kAiProviders[] = {
    {"groq", {"llama-3.3-70b-versatile", "llama-3.1-8b-instant", "llama-3.1-70b-versatile"}},
    {"openai", {"gpt-4o-mini", "gpt-4o", "gpt-4.1-mini"}},
    {"gemini", {"gemini-2.5-flash", "gemini-2.5-flash-lite", "gemini-2.0-flash"}},
};

}  // namespace velmora::db
