#include "delivery/health.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "delivery/crypto.hpp"

namespace velmora::delivery {

namespace {

struct Exchange {
  std::string body;
  std::string proof;
};

constexpr std::size_t kMaxBody = 4096;

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::size_t len = size * n;
  if (ex.body.size() < kMaxBody) ex.body.append(data, std::min(len, kMaxBody - ex.body.size()));
  return len;
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::size_t len = size * n;
  std::string_view line(data, len);
  const auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string_view name = line.substr(0, colon);
    if (name.size() == kProofHeader.size() &&
        std::equal(name.begin(), name.end(), kProofHeader.begin(), [](char a, char b) {
          auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
          return lower(a) == lower(b);
        })) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
      while (!value.empty() && (value.back() == '\r' || value.back() == '\n' ||
                                value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
      ex.proof = value;
    }
  }
  return len;
}

}  // namespace

bool is_health_nonce(std::string_view nonce) {
  if (nonce.size() < 16 || nonce.size() > 128) return false;
  for (char c : nonce) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                    (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string new_health_nonce() { return random_hex(16); }

std::optional<std::string> health_proof(std::string_view secret, std::string_view nonce) {
  if (!is_health_nonce(nonce)) return std::nullopt;
  return hmac_sha256_hex(secret, nonce);
}

HealthProbe probe_health(std::string_view base, std::string_view secret,
                         std::chrono::milliseconds timeout) {
  const std::string nonce = new_health_nonce();
  const std::string url = std::string(base) + "/health?c=" + nonce;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return HealthProbe::unreachable;
  Exchange ex;
  curl_slist* headers = curl_slist_append(nullptr, "ngrok-skip-browser-warning: 1");
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
  const CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  if (rc != CURLE_OK || status < 200 || status > 299) return HealthProbe::unreachable;
  const bool says_ok = ex.body.find(kHealthBody) != std::string::npos ||
                       ex.body.find(kFormerHealthBody) != std::string::npos;
  return says_ok && constant_time_equal(ex.proof, hmac_sha256_hex(secret, nonce)) ? HealthProbe::ours
                                                                                 : HealthProbe::foreign;
}

bool check_health_with_proof(std::string_view base, std::string_view secret,
                             std::chrono::milliseconds timeout) {
  return probe_health(base, secret, timeout) == HealthProbe::ours;
}

}  // namespace velmora::delivery
