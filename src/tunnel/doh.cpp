#include "tunnel/doh.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>
#include <string>

#include "records/documents.hpp"
#include "tunnel/http_get.hpp"

namespace velmora::tunnel {

namespace {

std::string url_escape(std::string_view text) {
  std::unique_ptr<char, decltype(&curl_free)> escaped(
      curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())), curl_free);
  return escaped ? std::string(escaped.get()) : std::string();
}

}  // namespace

bool is_ip_address(std::string_view text) {
  const std::string copy(text);
  unsigned char buffer[16];
  return inet_pton(AF_INET, copy.c_str(), buffer) == 1 || inet_pton(AF_INET6, copy.c_str(), buffer) == 1;
}

std::vector<std::string> resolve_with_doh(std::string_view resolver_url, std::string_view host,
                                          std::chrono::milliseconds timeout) {
  const char separator = std::string_view(resolver_url).find('?') == std::string_view::npos ? '?' : '&';
  auto answer = http_get({.url = std::string(resolver_url) + separator + "name=" + url_escape(host) + "&type=A",
                          .headers = {"Accept: application/dns-json"},
                          .timeout = timeout,
                          .max_body = records::kDohResponseMaxBytes});
  if (!answer || answer->status < 200 || answer->status > 299) return {};
  auto response = records::doh_response_from_json(answer->body);
  std::vector<std::string> addresses;
  if (!response || !response->answer) return addresses;
  for (const records::DohAnswer& record : *response->answer)
    if (is_ip_address(record.data)) addresses.push_back(record.data);
  return addresses;
}

}  // namespace velmora::tunnel
