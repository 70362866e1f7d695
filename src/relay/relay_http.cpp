#include "relay/relay_http.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>

#include "core/utf8.hpp"
#include "mail/imap.hpp"
#include "mail/smtp.hpp"
#include "records/documents.hpp"
#include "text/unicode.hpp"

namespace velmora::relay {

namespace {

struct Sink {
  std::string body;
  bool over = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  const std::size_t room = records::kRelayDocumentMaxBytes + 1 - sink.body.size();
  sink.body.append(data, std::min(room, size * n));
  if (size * n > room) {
    sink.over = true;
    return 0;  // stop: the body is too large to be read anyway
  }
  return size * n;
}

bool is_loopback(std::string host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (text::to_lower(host) == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace

std::string relay_base(std::string_view relay_url) {
  std::string_view base = trim_white_space(relay_url);
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base);
}

bool relay_address_allowed(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  const std::string text(url);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  char* host = nullptr;
  bool allowed = false;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    const std::string s = text::to_lower(scheme);
    allowed = s == "https" || (s == "http" && is_loopback(host));
  }
  curl_free(scheme);
  curl_free(host);
  return allowed;
}

std::expected<RelayResponse, RelayFailure> relay_request(const RelayRequest& request) {
  using K = RelayFailure::Kind;
  if (!relay_address_allowed(request.url)) return std::unexpected(RelayFailure{K::refused, std::string(kRelayNotHttps)});
  if (request.api_key && mail::has_line_break_or_nul(*request.api_key))
    return std::unexpected(RelayFailure{K::refused, "Relay API anahtarı satır sonu içeremez."});
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(RelayFailure{K::client, "HTTP istemcisi başlatılamadı"});
  CURL* h = curl.get();
  Sink sink;
  char detail[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;
  if (request.api_key) headers = curl_slist_append(headers, ("x-api-key: " + *request.api_key).c_str());
  if (request.body) headers = curl_slist_append(headers, "Content-Type: application/json");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, curl_slist_free_all);

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  const char* ca = std::getenv(std::string(mail::kTestCaFileVariable).c_str());
  if (ca && *ca) curl_easy_setopt(h, CURLOPT_CAINFO, ca);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count() * 1000));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  if (request.body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  } else if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
  }
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, std::string(request.method).c_str());

  const CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && sink.over && status > 0))
    return RelayResponse{status, std::move(sink.body)};
  std::string text = detail[0] ? std::string(detail) : curl_easy_strerror(rc);
  return std::unexpected(RelayFailure{K::transport, repair_utf8(text)});
}

std::string echoed_body(std::string_view body) {
  std::size_t n = std::min(body.size(), kEchoedBodyBytes);
  // Never in the middle of a character: back to the start of the one cut in two.
  while (n > 0 && n < body.size() && (static_cast<unsigned char>(body[n]) & 0xC0) == 0x80) --n;
  std::string out = repair_utf8(body.substr(0, n));
  for (char& c : out)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return out;
}

}  // namespace velmora::relay
