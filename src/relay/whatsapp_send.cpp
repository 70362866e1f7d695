#include "relay/whatsapp_send.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/utf8.hpp"
#include "mail/smtp.hpp"
#include "records/json.hpp"

namespace velmora::relay {

namespace {

constexpr std::size_t kEchoedBodyBytes = 300;

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') ++dots;
    else if (c < '0' || c > '9') return false;
  }
  return dots == 3;
}

// https anywhere, http on loopback only; anything else (or no URL at all) is refused.
bool allowed_address(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  char* host = nullptr;
  bool ok = false;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    const std::string_view s(scheme);
    ok = s == "https" || (s == "http" && is_loopback_host(host));
  }
  curl_free(scheme);
  curl_free(host);
  return ok;
}

// A header value cannot carry a line break into the request.
std::string header_safe(std::string_view value) {
  std::string out;
  for (char c : value)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

// At most `limit` bytes, cut at a character boundary, repaired.
std::string echoed(std::string_view body) {
  std::size_t end = std::min(body.size(), kEchoedBodyBytes);
  if (end < body.size())
    while (end > 0 && (static_cast<unsigned char>(body[end]) & 0xC0) == 0x80) --end;
  return repair_utf8(body.substr(0, end));
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  auto* body = static_cast<std::string*>(out);
  const std::size_t n = size * count;
  if (body->size() < kEchoedBodyBytes + 4) body->append(data, std::min(n, kEchoedBodyBytes + 4 - body->size()));
  return n;
}

std::string send_base(std::string_view relay_url) {
  std::string_view base = trim_white_space(relay_url);
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base);
}

}  // namespace

std::string send_request_body(std::string_view to, std::string_view message, std::string_view phone_id,
                              std::string_view token) {
  std::string out = "{\"message\":";
  records::append_json_string(out, message);
  out += ",\"phone_id\":";
  records::append_json_string(out, phone_id);
  out += ",\"to\":";
  records::append_json_string(out, to);
  out += ",\"token\":";
  records::append_json_string(out, token);
  out += '}';
  return out;
}

Status send_whatsapp_message(const records::AppSettings& settings, std::string_view to, std::string_view message) {
  const std::string base = send_base(repair_utf8(settings.relay_url));
  if (base.empty()) return fail(std::string(kRelayNotConfigured));
  if (settings.whatsapp_phone_id.empty() || settings.whatsapp_token.empty())
    return fail(std::string(kWhatsappCredentialsMissing));
  const std::string url = base + "/api/whatsapp/send";
  if (!allowed_address(url)) return fail(std::string(kSendNeedsHttps));

  std::unique_ptr<CURL, EasyDeleter> h(curl_easy_init());
  if (!h) return fail(std::string(kRelayUnreachable));
  std::unique_ptr<curl_slist, ListDeleter> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"));
  headers.reset(curl_slist_append(headers.release(), ("x-api-key: " + header_safe(settings.relay_api_key)).c_str()));
  const std::string body = send_request_body(to, message, settings.whatsapp_phone_id, settings.whatsapp_token);
  std::string answer;
  curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h.get(), CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h.get(), CURLOPT_SSL_VERIFYHOST, 2L);
  const char* test_ca = std::getenv(std::string(mail::kTestCaFileVariable).c_str());
  if (test_ca && *test_ca) curl_easy_setopt(h.get(), CURLOPT_CAINFO, test_ca);
  curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(
                                                    std::chrono::milliseconds(kSendTimeout).count()));
  curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &answer);
  if (const CURLcode rc = curl_easy_perform(h.get()); rc != CURLE_OK) {
    std::fprintf(stderr, "WhatsApp relay isteği başarısız: %s\n", curl_easy_strerror(rc));
    return fail(std::string(kRelayUnreachable));
  }
  long status = 0;
  curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return fail(std::string(kWhatsappSendFailed) + echoed(answer));
  return {};
}

}  // namespace velmora::relay
