#include "tunnel/http_get.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace velmora::tunnel {

namespace {

struct Sink {
  std::string body;
  std::size_t max_body;
};

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  const std::size_t len = size * n;
  if (sink.body.size() < sink.max_body)
    sink.body.append(data, std::min(len, sink.max_body - sink.body.size()));
  return len;
}

}  // namespace

Result<HttpAnswer> http_get(const HttpGet& request) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail("HTTP istemcisi başlatılamadı");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  for (const std::string& header : request.headers)
    headers.reset(curl_slist_append(headers.release(), header.c_str()));
  Sink sink{{}, request.max_body};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  if (const CURLcode rc = curl_easy_perform(h); rc != CURLE_OK) return fail(curl_easy_strerror(rc));
  HttpAnswer answer;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.body = std::move(sink.body);
  return answer;
}

}  // namespace velmora::tunnel
