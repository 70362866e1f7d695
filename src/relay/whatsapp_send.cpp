#include "relay/whatsapp_send.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/utf8.hpp"
#include "mail/smtp.hpp"
#include "records/json.hpp"
#include "relay/relay_http.hpp"

namespace velmora::relay {

namespace {

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// A header value cannot carry a line break into the request.
std::string header_safe(std::string_view value) {
  std::string out;
  for (char c : value)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  auto* body = static_cast<std::string*>(out);
  const std::size_t n = size * count;
  if (body->size() < kEchoedBodyBytes + 4) body->append(data, std::min(n, kEchoedBodyBytes + 4 - body->size()));
  return n;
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
  const std::string base = relay_base(repair_utf8(settings.relay_url));
  if (base.empty()) return fail(std::string(kRelayNotConfigured));
  if (settings.whatsapp_phone_id.empty() || settings.whatsapp_token.empty())
    return fail(std::string(kWhatsappCredentialsMissing));
  const std::string url = base + "/api/whatsapp/send";
  if (!relay_address_allowed(url)) return fail(std::string(kSendNeedsHttps));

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
  if (status < 200 || status > 299) return fail(std::string(kWhatsappSendFailed) + echoed_body(answer));
  return {};
}

}  // namespace velmora::relay
