// The tunnel's small HTTP client: one GET with its own headers and time-out, the body
// capped, TLS verified against the system store. Used for the block-page check, the ngrok
// agent's local API and the DNS-over-HTTPS lookup.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace velmora::tunnel {

struct HttpGet {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::chrono::milliseconds timeout{5000};
  std::size_t max_body = 64 * 1024;  // the rest of a longer body is dropped
};

struct HttpAnswer {
  long status = 0;
  std::string body;
};

// Any answer with a status is a success, 4xx and 5xx included; a failure is a transfer
// that got no answer (its text is curl's).
[[nodiscard]] Result<HttpAnswer> http_get(const HttpGet& request);

}  // namespace velmora::tunnel
