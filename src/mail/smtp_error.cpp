/*
 * Words a failed libcurl transfer as one searchable text and decides whether the failure concerns
 * the whole mail server. label_of picks the opening words, and smtp_error_text adds libcurl's
 * description, its detail and the server's reply. certificate_problem_sentence later recognises a
 * name mismatch by that same opening, so both share one constant.
 */
#include "mail/smtp_error.hpp"

#include <fmt/format.h>

namespace velmora::mail {

namespace {

constexpr std::string_view kNameMismatchLabel = "certificate does not match the server name";

// libcurl's detail for a certificate issued to another name (OpenSSL and GnuTLS words).
bool names_another_host(std::string_view detail) {
  return detail.find("does not match target host name") != std::string_view::npos ||
         detail.find("no alternative certificate subject name matches") != std::string_view::npos;
}

// Login failures are tested before the reply code, since a 535 would otherwise hide
// "authentication failed". An empty result tells smtp_error_text to word the label with the reply
// code.
std::string_view label_of(CURLcode code, long reply_code, std::string_view detail) {
  switch (code) {
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR: return "authentication failed";
    default: break;
  }
  if (reply_code >= 400) return {};  // worded with the code below
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return "dns lookup failed";
    case CURLE_OPERATION_TIMEDOUT: return "timed out";
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
      return names_another_host(detail) ? kNameMismatchLabel : "connection failed";
    case CURLE_WEIRD_SERVER_REPLY: return "connection failed";
    case CURLE_USE_SSL_FAILED: return "the server offers no STARTTLS";
    default: return "smtp error";
  }
}

}  // namespace

bool is_service_failure(CURLcode code, long reply_code) {
  if (code == CURLE_LOGIN_DENIED || code == CURLE_AUTH_ERROR) return true;
  // 421 closes the channel; 454, 530 and 535 refuse the session's TLS or login.
  if (reply_code == 421 || reply_code == 454 || reply_code == 530 || reply_code == 535) return true;
  // What is left is a refusal such as 550, which concerns one message or recipient, or a code
  // below 400: a time-out after a 250, or no reply at all (0), counts against the server.
  return reply_code < 400;
}

std::string smtp_error_text(CURLcode code, std::string_view detail, long reply_code,
                            std::string_view last_reply) {
  std::string label(label_of(code, reply_code, detail));
  if (label.empty()) label = fmt::format("server refused the request ({})", reply_code);
  std::string text = label + ": " + curl_easy_strerror(code);
  // The detail is added only when it differs from the general description, which would otherwise
  // appear twice.
  if (!detail.empty() && detail != curl_easy_strerror(code)) text += fmt::format(" [{}]", detail);
  if (!last_reply.empty()) text += fmt::format("; server said: {}", last_reply);
  return text;
}

std::optional<std::string> certificate_problem_sentence(std::string_view error_text) {
  // Needs the text as smtp_error_text composed it; a sentence from classify_smtp_error no longer
  // starts with the label.
  if (!error_text.starts_with(kNameMismatchLabel)) return std::nullopt;
  return std::string(kNameMismatchSentence);
}

}  // namespace velmora::mail
