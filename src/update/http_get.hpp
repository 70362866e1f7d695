// The updater's HTTP client: one GET on libcurl with verified TLS (the system store, or
// the tests' CA from VELMORA_TEST_CA_FILE), redirects to https only (at most five), and a
// two-phase bound of our own: one limit from the request to the final answer's head, the
// same again for its body, and an overall deadline over both. The body goes to a sink
// that may refuse it (too large). Failure texts are ours, the detail goes to stderr.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace velmora::update {

inline constexpr std::string_view kUpdateConnectFailed = "Güncelleme sunucusuna bağlanılamadı";
inline constexpr std::string_view kUpdateTimedOut = "Güncelleme sunucusu zaman aşımına uğradı";
inline constexpr std::string_view kUpdateNotHttps = "güncelleme adresi HTTPS değil";

struct UpdateRequest {
  std::string url;
  std::chrono::milliseconds head{8000};  // request sent to the final status and headers
  std::chrono::milliseconds body{8000};  // the whole body, from its start
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  bool loopback_http = false;             // test builds: plain http on 127.0.0.0/8
};

// Receives the body in pieces; false stops the transfer (the answer is then refused).
using BodySink = std::function<bool(std::string_view piece)>;

struct UpdateFetchError {
  enum class Kind { not_https, connect, timeout, refused } kind;
  std::string message;  // one of the texts above; empty for `refused`
};

// The final answer's status; the body went to `sink`.
[[nodiscard]] std::expected<long, UpdateFetchError> update_get(const UpdateRequest& request,
                                                              const BodySink& sink);

// True for an address the updater may ask: https, or (when `loopback_http`) plain http
// to a host in 127.0.0.0/8.
[[nodiscard]] bool update_address_allowed(std::string_view url, bool loopback_http);

}  // namespace velmora::update
