// The WhatsApp relay's HTTP client, on libcurl: one new handle per request, its time-out
// bounding the whole request, no redirect ever followed (a 3xx is an answer like any
// other non-2xx), https only unless the host is the machine itself (127.0.0.0/8, ::1,
// localhost), TLS verified against the system store or the tests' CA file named by
// VELMORA_TEST_CA_FILE, the answer body kept up to 8 MiB (and one byte more, so that a
// longer one reads as too large). Request bodies are compact JSON with sorted keys.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::relay {

inline constexpr std::string_view kRelayNotHttps = "Relay adresi https:// ile başlamalı.";
inline constexpr std::size_t kEchoedBodyBytes = 300;

// The base address: trimmed of white space, every trailing "/" removed.
[[nodiscard]] std::string relay_base(std::string_view relay_url);

// https, or http to a loopback host.
[[nodiscard]] bool relay_address_allowed(std::string_view url);

struct RelayRequest {
  std::string_view method;            // "GET" or "POST"
  std::string url;
  std::optional<std::string> api_key;  // the "x-api-key" header
  std::optional<std::string> body;     // JSON
  std::chrono::seconds timeout{15};
};

struct RelayResponse {
  long status = 0;
  std::string body;
  [[nodiscard]] bool success() const { return status >= 200 && status <= 299; }
};

struct RelayFailure {
  enum class Kind {
    refused,    // not sent: an address or key we do not use (message says why)
    client,     // the client could not be set up (message says so)
    transport,  // sent, no answer (message is libcurl's, for stderr)
  } kind;
  std::string message;
};

[[nodiscard]] std::expected<RelayResponse, RelayFailure> relay_request(const RelayRequest& request);

// An answer body as failure texts echo it: at most 300 bytes, valid UTF-8, one line.
[[nodiscard]] std::string echoed_body(std::string_view body);

}  // namespace velmora::relay
