// The error text our SMTP client composes from libcurl's result and the server's last
// reply. classify_smtp_error looks for keywords in it ("authentication", "connection",
// "timed out", "dns", the reply code, the server's own words), so every failure has to
// carry the right ones. The whole mapping is here, in one table:
//
//   libcurl result                               text begins with
//   ---------------------------------------------------------------------------------
//   any, when the server's last reply code >= 400 "server refused the request (<code>)"
//   LOGIN_DENIED, AUTH_ERROR                      "authentication failed"
//   COULDNT_RESOLVE_HOST, COULDNT_RESOLVE_PROXY   "dns lookup failed"
//   OPERATION_TIMEDOUT                            "timed out"
//   COULDNT_CONNECT, SEND_ERROR, RECV_ERROR,
//   GOT_NOTHING, SSL_CONNECT_ERROR,
//   PEER_FAILED_VERIFICATION, WEIRD_SERVER_REPLY  "connection failed"
//   PEER_FAILED_VERIFICATION for a certificate
//   issued to another name                        "certificate does not match the server name"
//   USE_SSL_FAILED                                "the server offers no STARTTLS"
//   anything else                                 "smtp error"
//
// followed by ": " and libcurl's own description, then its detail buffer in brackets when
// it says more, then "; server said: " and the server's last reply line when there was one.
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>

namespace velmora::mail {

// True when the failure is the mail server's as a whole (no connection, TLS, time-out,
// refused login) rather than about one message or recipient (a refused RCPT or DATA).
[[nodiscard]] bool is_service_failure(CURLcode code, long reply_code);

inline constexpr std::string_view kNameMismatchSentence =
    "E-posta sunucusunun sertifikası bu adla eşleşmiyor. Ayarlar → SMTP bölümünde sunucu adını "
    "sertifikadaki adla yazın (örneğin smtp.gmail.com).";

// The sentence for a certificate problem in a text of smtp_error_text, or nothing.
[[nodiscard]] std::optional<std::string> certificate_problem_sentence(std::string_view error_text);

[[nodiscard]] std::string smtp_error_text(CURLcode code, std::string_view detail,
                                          long reply_code, std::string_view last_reply);

}  // namespace velmora::mail
