/*
 * Sends one e-mail through libcurl and turns a failure into a Turkish sentence. send_email checks
 * the recipient, then the settings, parses both mailboxes and renders the message before transfer
 * opens a connection. During the transfer libcurl calls back into a single Exchange on the stack:
 * read_payload hands out the message and on_debug keeps the server reply worth quoting. After a
 * refused or broken exchange, the result code, libcurl's detail, the reply code and that kept line
 * become one English text, and classify_smtp_error chooses the sentence by searching it for
 * keywords.
 */
#include "mail/smtp.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "core/utf8.hpp"
#include "mail/mailbox.hpp"
#include "mail/message.hpp"
#include "mail/smtp_error.hpp"
#include "text/unicode.hpp"
#include "wedding/contacts.hpp"

namespace velmora::mail {

namespace {

// Limits the transfer as a whole, connecting included, not each wait for a reply.
constexpr long kTimeoutSeconds = 60;

// The part after the '@' of the placeholder address; send_email refuses recipients that contain
// it, and classify_smtp_error recognises it in an error text. Without an '@', npos + 1 would wrap
// to 0 and the whole constant would be returned.
std::string_view placeholder_domain() {
  return wedding::PLACEHOLDER_EMAIL.substr(wedding::PLACEHOLDER_EMAIL.find('@') + 1);
}

// The message being uploaded, and the server's replies as they come in.
struct Exchange {
  // Only a view: the rendered message has to outlive the transfer.
  std::string_view payload;
  std::size_t sent = 0;
  std::string last_reply;
  // Set by the first 4xx or 5xx reply and never cleared; from then on only another refusal may
  // replace last_reply.
  bool refused = false;
};

// Copies whichever is smaller, the buffer's room or the unsent rest; a return of 0 means the end
// of the message. With a 16384-byte buffer, 40000 bytes go out as 16384, 16384 and 7232.
std::size_t read_payload(char* buffer, std::size_t size, std::size_t n, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::size_t len = std::min(size * n, ex.payload.size() - ex.sent);
  std::copy_n(ex.payload.data() + ex.sent, len, buffer);
  ex.sent += len;
  return len;
}

// Keeps the server's last refusal (a reply line beginning with 4 or 5), else its last
// reply line. Only what the server sends is looked at: the AUTH lines we send hold the
// password.
int on_debug(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
  if (type != CURLINFO_HEADER_IN) return 0;
  std::string_view line(data, size);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.empty()) return 0;
  auto& ex = *static_cast<Exchange*>(user);
  const bool refusal = line.front() == '4' || line.front() == '5';
  // After the replies 250, 550 and 221 the 550 line is kept, because the closing 221 is no refusal
  // and `refused` is already set; a later 451 would replace it. The bytes come from the server in
  // any encoding, so they are repaired before they enter an error text.
  if (refusal || !ex.refused) ex.last_reply = repair_utf8(line);
  ex.refused = ex.refused || refusal;
  return 0;
}

// "smtp://host:port/localhost" or "smtps://..."; libcurl checks the host name itself, so
// a stored host can never smuggle a path, a user or another scheme into the address.
Result<std::string> server_url(std::string_view host, std::uint16_t port) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  const std::string host_text(host);
  const std::string port_text = std::to_string(port == 465 ? 465 : port);
  CURLUcode rc = curl_url_set(url.get(), CURLUPART_SCHEME, port == 465 ? "smtps" : "smtp", 0);
  // Each step runs only while the earlier ones succeeded, so rc keeps the first error and a
  // rejected host name is what gets reported.
  if (rc == CURLUE_OK) rc = curl_url_set(url.get(), CURLUPART_HOST, host_text.c_str(), 0);
  if (rc == CURLUE_OK) rc = curl_url_set(url.get(), CURLUPART_PORT, port_text.c_str(), 0);
  // libcurl takes the path of an SMTP address as the name to greet the server with; without it, it
  // would use this machine's own host name.
  if (rc == CURLUE_OK) rc = curl_url_set(url.get(), CURLUPART_PATH, "/localhost", 0);
  char* text = nullptr;
  if (rc == CURLUE_OK) rc = curl_url_get(url.get(), CURLUPART_URL, &text, 0);
  if (rc != CURLUE_OK) return fail(fmt::format("SMTP sunucu adresi geçersiz: {}", curl_url_strerror(rc)));
  // The text was allocated by libcurl, so it is copied first and then given back with curl_free.
  std::string out(text);
  curl_free(text);
  return out;
}

// Runs one SMTP session on a handle of its own. The unique_ptr releases the handle on every
// return, but the recipient list is freed by hand, so a new early return between building and
// freeing it would leak the list.
Status transfer(const records::AppSettings& settings, const Mailbox& from, const Mailbox& to,
                const std::string& message) {
  auto url = server_url(settings.smtp_host, settings.smtp_port);
  if (!url) return std::unexpected(url.error());
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail("E-posta gönderilemedi: SMTP istemcisi başlatılamadı");
  CURL* h = curl.get();
  // Both callbacks get the address of ex, which in turn points into message; neither may go away
  // before curl_easy_perform returns.
  Exchange ex{message};
  char detail[CURL_ERROR_SIZE] = {};
  const std::string envelope_from = "<" + from.address + ">";
  curl_slist* recipients = curl_slist_append(nullptr, ("<" + to.address + ">").c_str());

  curl_easy_setopt(h, CURLOPT_URL, url->c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // On a port that starts in plain text this demands the upgrade: without STARTTLS the transfer
  // ends with CURLE_USE_SSL_FAILED before the login is sent.
  curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  const char* test_ca = std::getenv(std::string(kTestCaFileVariable).c_str());
  if (test_ca && *test_ca) curl_easy_setopt(h, CURLOPT_CAINFO, test_ca);
  curl_easy_setopt(h, CURLOPT_USERNAME, settings.smtp_user.c_str());
  curl_easy_setopt(h, CURLOPT_PASSWORD, settings.smtp_password.c_str());
  curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN;AUTH=LOGIN");
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, envelope_from.c_str());
  // libcurl copies the string options but keeps only the pointer to this list, so it may be freed
  // only after the transfer.
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, read_payload);
  curl_easy_setopt(h, CURLOPT_READDATA, &ex);
  // Lets libcurl announce the length to a server that supports SIZE, which can then refuse an
  // oversized message before the upload.
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT, kTimeoutSeconds);
  // Keeps libcurl from using signals for its time-outs, which would disturb the other threads of
  // the program.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  // The debug callback is called only in verbose mode; without this line last_reply would stay
  // empty.
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, on_debug);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, &ex);

  const CURLcode rc = curl_easy_perform(h);
  long reply_code = 0;
  // Stays 0 when the server never replied, which smtp_error_text treats like any code below 400.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply_code);
  curl_slist_free_all(recipients);
  if (rc == CURLE_OK) return {};
  if (rc == CURLE_SSL_CACERT_BADFILE || rc == CURLE_SSL_ENGINE_INITFAILED ||
      rc == CURLE_SSL_CERTPROBLEM)  // TLS could not be set up at all: its own text
    return fail(detail[0] ? std::string(detail) : curl_easy_strerror(rc));
  return fail(classify_smtp_error(smtp_error_text(rc, detail, reply_code, ex.last_reply)));
}

}  // namespace

// Each check returns at once, so the first problem is the one reported: a bad recipient is named
// even when the settings are empty too.
Status send_email(const records::AppSettings& settings, std::string_view recipient,
                  std::string_view subject, std::string_view body,
                  std::optional<std::string_view> auto_submitted) {
  const std::string to_text(trim_white_space(repair_utf8(recipient)));
  if (to_text.empty() || to_text.find('@') == std::string::npos || is_multiple_or_unsafe(to_text))
    return fail("Geçerli bir alıcı e-posta adresi gerekli");
  if (to_text.find(placeholder_domain()) != std::string::npos)
    return fail("Bu adrese e-posta gönderilemez (beklemede@…). Önce kayda gerçek müşteri "
                "e-postası girin.");
  if (settings.smtp_host.empty()) return fail("SMTP ayarları yapılandırılmamış");
  if (settings.smtp_user.empty()) return fail("SMTP kullanıcı adı gerekli");
  // Without a sender of its own the account name is the sender, and must then parse as an address
  // itself.
  auto from = parse_mailbox(settings.smtp_from.empty() ? settings.smtp_user : settings.smtp_from);
  if (!from) return fail(fmt::format("Geçersiz gönderen adresi: {}", from.error()));
  auto to = parse_mailbox(to_text);
  if (!to) return fail(to.error());

  const std::string domain = from->address.substr(from->address.rfind('@') + 1);
  const std::string message =
      render_message({*from, *to, std::string(subject), std::string(body),
                      auto_submitted ? std::optional<std::string>(*auto_submitted) : std::nullopt},
                     system_clock().now(), new_uuid_v4() + "@" + domain);
  return transfer(settings, *from, *to, message);
}

// The first matching group wins, so the order of the tests is part of the result. A text with
// "(550)" and "server said: 550 5.1.1 ..." stops at the recipient group, while "dns lookup failed:
// ..." passes that and the login group and ends at the connection sentence. Changing a label in
// smtp_error.cpp can therefore change the sentence chosen here.
std::string classify_smtp_error(std::string_view error_text) {
  const std::string lower = text::to_lower(error_text);
  auto has = [&](std::string_view s) { return lower.find(s) != std::string::npos; };
  // A text that already speaks of the SMTP settings or user name is returned unchanged.
  if (has("smtp ayarları") || has("smtp kullanıcı")) return std::string(error_text);
  if (has("geçersiz gönderen"))
    return "Gönderen e-posta adresi geçersiz. Ayarlar → SMTP bölümünde «Kimden» alanını kontrol "
           "edin.";
  if (has(placeholder_domain()) || has("beklemede@") || (has("mailbox") && has("not")) ||
      has("does not exist") || has("user unknown") || has("5.1.1") ||
      has("recipient address rejected") || has("no such user"))
    return "Alıcı e-posta adresi bulunamadı veya geçersiz. İlan/proje kaydındaki müşteri "
           "e-postasını kontrol edin (beklemede@… kullanılamaz).";
  if (has("authentication") || has("535") || has("username and password"))
    return "SMTP girişi başarısız. Gmail kullanıyorsanız normal şifre yerine uygulama şifresi "
           "girin (Ayarlar → SMTP).";
  // The original text is quoted, not the lower-cased copy used for searching.
  if (has("connection") || has("timed out") || has("dns"))
    return fmt::format("E-posta sunucusuna bağlanılamadı. İnternet ve SMTP sunucu adresini "
                       "kontrol edin. (Teknik: {})",
                       error_text);
  return fmt::format("E-posta gönderilemedi: {}", error_text);
}

}  // namespace velmora::mail
