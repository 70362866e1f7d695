#include "update/http_get.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "mail/smtp.hpp"

namespace velmora::update {

namespace {

using Clock = std::chrono::steady_clock;

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool is_loopback_host(std::string_view rest) {
  const std::size_t end = rest.find_first_of(":/?#");
  const std::string host(rest.substr(0, end));
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1 &&
         (ntohl(address.s_addr) >> 24) == 127;
}

// The transfer's clock: when the head must have arrived, and the body once it started.
struct Transfer {
  const UpdateRequest* request;
  const BodySink* sink;
  Clock::time_point started = Clock::now();
  std::optional<Clock::time_point> body_started;
  bool timed_out = false;
  bool refused = false;
  CURL* curl = nullptr;
};

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * n);
  if (line != "\r\n" && line != "\n") return size * n;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return size * n;  // an interim answer
  // A redirect that curl is about to follow is not the final head.
  char* location = nullptr;
  if (status >= 300 && status < 400) curl_easy_getinfo(t.curl, CURLINFO_REDIRECT_URL, &location);
  if (location == nullptr) t.body_started = Clock::now();
  return size * n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  if (!t.body_started) t.body_started = Clock::now();
  if (!(*t.sink)(std::string_view(data, size * n))) {
    t.refused = true;
    return 0;
  }
  return size * n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  const auto now = Clock::now();
  const bool late = t.body_started ? now - *t.body_started > t.request->body
                                   : now - t.started > t.request->head;
  if (late || now >= t.request->deadline) {
    t.timed_out = true;
    return 1;
  }
  return 0;
}

}  // namespace

bool update_address_allowed(std::string_view url, bool loopback_http) {
  if (starts_with_nocase(url, "https://")) return url.size() > 8;
  return loopback_http && starts_with_nocase(url, "http://") && is_loopback_host(url.substr(7));
}

std::expected<long, UpdateFetchError> update_get(const UpdateRequest& request,
                                                 const BodySink& sink) {
  using Kind = UpdateFetchError::Kind;
  if (!update_address_allowed(request.url, request.loopback_http))
    return std::unexpected(UpdateFetchError{Kind::not_https, std::string(kUpdateNotHttps)});
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(UpdateFetchError{Kind::connect, std::string(kUpdateConnectFailed)});
  CURL* h = curl.get();
  Transfer transfer{&request, &sink};
  transfer.curl = h;
  const char* protocols = request.loopback_http ? "http,https" : "https";
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  const char* test_ca = std::getenv(std::string(mail::kTestCaFileVariable).c_str());
  if (test_ca && *test_ca) curl_easy_setopt(h, CURLOPT_CAINFO, test_ca);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.head.count()));
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  const CURLcode rc = curl_easy_perform(h);
  if (transfer.refused) return std::unexpected(UpdateFetchError{Kind::refused, {}});
  if (transfer.timed_out || rc == CURLE_OPERATION_TIMEDOUT) {
    fmt::print(stderr, "Güncelleme isteği zaman aşımına uğradı: {}\n", request.url);
    return std::unexpected(UpdateFetchError{Kind::timeout, std::string(kUpdateTimedOut)});
  }
  if (rc != CURLE_OK) {
    fmt::print(stderr, "Güncelleme isteği başarısız: {}: {}\n", request.url, curl_easy_strerror(rc));
    return std::unexpected(UpdateFetchError{Kind::connect, std::string(kUpdateConnectFailed)});
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace velmora::update
