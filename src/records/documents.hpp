// Documents read from outside services: the AI chat-completion answer and the
// arguments of the assistant's tool requests, the DNS-over-HTTPS answer, the WhatsApp
// relay's job list and registration answer, and the update service's latest-version
// document. Each reader takes the answer body, refuses it above its size cap (the same
// road as any unreadable document) and reads it by the record rules, from JSON text.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json.hpp"

namespace velmora::records {

inline constexpr std::size_t kChatResponseMaxBytes = 4u << 20;
inline constexpr std::size_t kRelayDocumentMaxBytes = 8u << 20;
inline constexpr std::size_t kDohResponseMaxBytes = 64u << 10;
inline constexpr std::size_t kRemoteLatestMaxBytes = 1u << 20;

// ---- AI chat completion

struct ToolFunction {
  std::string name;
  std::string arguments;  // the text of a JSON object
};

constexpr auto record_form(std::type_identity<ToolFunction>) {
  return form<ToolFunction>("ToolFunction", field("name", &ToolFunction::name),
                            field("arguments", &ToolFunction::arguments));
}

struct ToolCall {
  ToolFunction function;
};

constexpr auto record_form(std::type_identity<ToolCall>) {
  return form<ToolCall>("ToolCall", field("function", &ToolCall::function));
}

struct ChatMessage {
  std::optional<std::string> content;
  std::optional<std::vector<ToolCall>> tool_calls;
};

constexpr auto record_form(std::type_identity<ChatMessage>) {
  return form<ChatMessage>("ChatMessage", field("content", &ChatMessage::content),
                           field("tool_calls", &ChatMessage::tool_calls));
}

struct ChatChoice {
  ChatMessage message;
};

constexpr auto record_form(std::type_identity<ChatChoice>) {
  return form<ChatChoice>("ChatChoice", field("message", &ChatChoice::message));
}

struct ChatResponse {
  std::vector<ChatChoice> choices;  // may be empty: an empty answer
};

constexpr auto record_form(std::type_identity<ChatResponse>) {
  return form<ChatResponse>("ChatResponse", field("choices", &ChatResponse::choices));
}

Result<ChatResponse> chat_response_from_json(std::string_view body);

// The three argument records of the assistant's tools; all are named "Args".
struct QueryArgs {
  std::string query;
};
struct StatusArgs {
  std::string status;
};
struct MonthsArgs {
  std::optional<std::uint32_t> months;
};

constexpr auto record_form(std::type_identity<QueryArgs>) {
  return form<QueryArgs>("Args", field("query", &QueryArgs::query));
}
constexpr auto record_form(std::type_identity<StatusArgs>) {
  return form<StatusArgs>("Args", field("status", &StatusArgs::status));
}
constexpr auto record_form(std::type_identity<MonthsArgs>) {
  return form<MonthsArgs>("Args", field("months", &MonthsArgs::months));
}

// One reader for each of the three: args_from_json<QueryArgs>(text) and so on.
template <class Args>
  requires(std::same_as<Args, QueryArgs> || std::same_as<Args, StatusArgs> || std::same_as<Args, MonthsArgs>)
Result<Args> args_from_json(std::string_view arguments) {
  return from_json_text<Args>(arguments);
}

// ---- DNS over HTTPS

struct DohAnswer {
  std::string data;
};

constexpr auto record_form(std::type_identity<DohAnswer>) {
  return form<DohAnswer>("DohAnswer", field("data", &DohAnswer::data));
}

struct DohResponse {
  std::optional<std::vector<DohAnswer>> answer;  // the key "Answer"; absent when none
};

constexpr auto record_form(std::type_identity<DohResponse>) {
  return form<DohResponse>("DohResponse", field("Answer", &DohResponse::answer));
}

// Reads a resolver's answer. Only answers whose data is an IPv4 or IPv6 address are
// kept (a CNAME's host name is not one); a list left empty means no address.
Result<DohResponse> doh_response_from_json(std::string_view body);

// ---- WhatsApp relay

struct RelayJob {
  std::string id;
  std::string sender_id;
  std::string content;

  bool operator==(const RelayJob&) const = default;
};

constexpr auto record_form(std::type_identity<RelayJob>) {
  return form<RelayJob>("RelayJob", field("id", &RelayJob::id), field("sender_id", &RelayJob::sender_id),
                        field("content", &RelayJob::content));
}

struct JobsResponse {
  std::vector<RelayJob> jobs;  // the readable jobs, in the relay's order
  // Ids of the jobs that could not be read but carry a string id, so that the caller
  // can complete them at the relay (with an apology to the customer).
  std::vector<std::string> malformed_ids;
};

// Reads the relay's job list. `jobs` missing or not a list fails the whole document;
// a job that breaks a rule is reported on standard error (once) and skipped.
Result<JobsResponse> jobs_response_from_json(std::string_view body);

struct RegisterResponse {
  std::string client_id;
};

constexpr auto record_form(std::type_identity<RegisterResponse>) {
  return form<RegisterResponse>("RegisterResponse", field("client_id", &RegisterResponse::client_id));
}

Result<RegisterResponse> register_response_from_json(std::string_view body);

// ---- Update service

struct RemoteLatest {
  std::optional<std::string> version;
  std::optional<std::string> notes;
  std::optional<std::vector<std::string>> changes;
  std::optional<std::string> macos;
  std::optional<std::string> windows;

  bool operator==(const RemoteLatest&) const = default;
};

constexpr auto record_form(std::type_identity<RemoteLatest>) {
  using R = RemoteLatest;
  return form<R>("RemoteLatest", field("version", &R::version), field("notes", &R::notes),
                 field("changes", &R::changes), field("macos", &R::macos), field("windows", &R::windows));
}

// A key given twice makes the document unreadable.
Result<RemoteLatest> remote_latest_from_json(std::string_view body);

// The Linux package of the same answer, read on its own: `linux` (its download address)
// and `linux_sig` (the Base64 Ed25519 signature). A wrong type or a repeated key makes
// the answer unreadable.
struct RemoteLinuxPackage {
  std::optional<std::string> linux_url;
  std::optional<std::string> linux_sig;

  bool operator==(const RemoteLinuxPackage&) const = default;
};

constexpr auto record_form(std::type_identity<RemoteLinuxPackage>) {
  using R = RemoteLinuxPackage;
  return form<R>("RemoteLatest", field("linux", &R::linux_url), field("linux_sig", &R::linux_sig));
}

Result<RemoteLinuxPackage> remote_linux_package_from_json(std::string_view body);

}  // namespace velmora::records
