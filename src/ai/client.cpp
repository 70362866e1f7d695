/*
 * Sends chat-completion requests over libcurl and turns the outcome into a parsed response or a
 * message for the user. ai_chat_completion picks the provider's row in kRows, builds the body once
 * and hands it to post, repeating after a 429 with the pause that rate_limit_wait computes. During
 * a transfer the curl callbacks share one Transfer, which holds the answer and the two deadlines.
 * test_ai_connection runs a tiny request through the same path and words its failure with
 * classify_ai_error.
 */
#include "ai/client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <thread>

#include "core/http_reason.hpp"
#include "db/ai_providers.hpp"
#include "records/json.hpp"
#include "text/unicode.hpp"

namespace velmora::ai {

namespace {

using records::AppSettings;
using SteadyClock = std::chrono::steady_clock;

// 4 MiB, or 4,194,304 bytes; on_body stops the transfer before a chunk would go past it.
constexpr std::size_t kMaxBodyBytes = 4u << 20;
constexpr std::size_t kMaxFailureBody = 2000;  // characters of a body in a failure text
// Retries come on top of the first request, so one call posts at most four times.
constexpr int kMaxRetries = 3;
constexpr auto kMaxWait = std::chrono::milliseconds(30000);

// What differs between providers. `key` is a pointer to member: it says which settings field holds
// this provider's key, so the rest of the code needs no branch per provider.
struct ProviderRow {
  std::string_view name;
  std::string AppSettings::*key;
  std::string_view path;
  std::string_view host;
  std::string_view label;
  std::string_view missing_key;
};

const ProviderRow kRows[] = {
    {"groq", &AppSettings::groq_api_key, "/openai/v1/chat/completions", "https://api.groq.com", "Groq",
     "Groq API anahtarı gerekli"},
    {"gemini", &AppSettings::gemini_api_key, "/v1beta/openai/chat/completions",
     "https://generativelanguage.googleapis.com", "Gemini", "Gemini API anahtarı gerekli"},
    {"openai", &AppSettings::openai_api_key, "/v1/chat/completions", "https://api.openai.com", "OpenAI",
     "OpenAI API anahtarı gerekli"},
};

// Matches the name exactly; nullptr means the setting names no provider in the table, and callers
// must test for it.
const ProviderRow* row_of(std::string_view provider) {
  for (const ProviderRow& row : kRows)
    if (row.name == provider) return &row;
  return nullptr;
}

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

// The answer of one POST, or the transport's failure.
struct Answer {
  long status = 0;
  std::string body;
  // This flag and the next mark an incomplete body while keeping the HTTP status, so the caller
  // can still tell a failed request from an unreadable success.
  bool body_too_large = false;
  bool body_late = false;
};

// State of one transfer, reached by the callbacks through their user pointer. `started` is stamped
// on construction, so the time for the head includes connecting; `body_started` stays empty until
// the headers end.
struct Transfer {
  std::chrono::milliseconds head, body;
  SteadyClock::time_point started = SteadyClock::now();
  std::optional<SteadyClock::time_point> body_started;
  bool late = false;
  Answer answer;
};

// curl passes one header line per call, and a blank line closes the block. The first blank line
// moves on_progress from the head deadline to the body deadline. Returning any count other than
// the one received would abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * n);
  if ((line == "\r\n" || line == "\n") && !t.body_started) t.body_started = SteadyClock::now();
  return size * n;
}

// Returning less than was received makes curl stop with a write error. The chunk that would pass
// the limit is dropped whole, so the stored body stays within it.
std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.answer.body.size() + size * n > kMaxBodyBytes) {
    t.answer.body_too_large = true;
    return 0;
  }
  t.answer.body.append(data, size * n);
  return size * n;
}

// Enforces the two time limits one after the other; a nonzero return aborts the transfer. With the
// defaults, a head that arrives after 20 s leaves the body until second 50. curl also calls this
// while no data moves, which is how a silent server is noticed.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  const auto now = SteadyClock::now();
  t.late = t.body_started ? now - *t.body_started > t.body : now - t.started > t.head;
  return t.late ? 1 : 0;
}

// Yields an Answer for any HTTP status, errors included; a failed Result means that no usable
// answer arrived. The wording "error sending request" matters, because classify_ai_error looks for
// it.
Result<Answer> post(const std::string& url, const std::string& key, const std::string& body,
                    const AiClientOptions& options) {
  const std::string sending_failed = fmt::format("error sending request for url ({})", url);
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail_from_below(ErrorKind::unreachable, sending_failed);
  CURL* h = curl.get();
  const std::string authorization = "Authorization: Bearer " + key;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(curl_slist_append(nullptr, authorization.c_str()), "Content-Type: application/json"),
      curl_slist_free_all);
  Transfer t{options.head, options.body};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  // A 3xx therefore comes back as an ordinary status, which ai_chat_completion reports as a
  // failure.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for its timeouts, which matters in a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  // curl keeps this pointer without copying, so `body` must stay alive and unchanged until the
  // transfer ends. The explicit size on the next line spares curl from measuring it as a C string.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.head.count()));
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  // curl calls the progress function only with this switched off; otherwise neither deadline in
  // on_progress would apply.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  const CURLcode rc = curl_easy_perform(h);
  // Must come before the check of rc: the refusal in on_body makes curl report an error, which
  // would otherwise be taken for a failure to send.
  if (t.answer.body_too_large) {
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &t.answer.status);
    return std::move(t.answer);
  }
  if (rc != CURLE_OK) {
    // A body that stopped coming after its head is a decoding failure, not a sending one.
    if (t.body_started && t.late) {
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &t.answer.status);
      t.answer.body_late = true;
      return std::move(t.answer);
    }
    return fail_from_below(ErrorKind::unreachable, sending_failed);
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &t.answer.status);
  return std::move(t.answer);
}

}  // namespace

// Gives the first model listed for the provider. An unknown name gets that of the entry at index
// 2, so the order of db::kAiProviders matters here.
std::string default_ai_model(std::string_view provider) {
  for (const db::AiProvider& p : db::kAiProviders)
    if (p.name == provider) return std::string(p.models.front());
  return std::string(db::kAiProviders[2].models.front());  // gemini's
}

// A key made up of white space counts as missing, in line with the trimming in ai_chat_completion.
bool is_ai_configured(const AppSettings& settings) {
  const ProviderRow* row = row_of(settings.ai_provider);
  return row != nullptr && !text::is_blank(settings.*(row->key));
}

std::string_view ai_provider_label(std::string_view provider) {
  const ProviderRow* row = row_of(provider);
  return row ? row->label : std::string_view{};
}

// Without a hint, attempt 2 gives 5 s plus the margin, 5750 ms. A body with "try again in 1.5s"
// gives 2250 ms whatever the attempt.
std::chrono::milliseconds rate_limit_wait(int attempt, std::string_view body) {
  double seconds = attempt * 2.5;
  constexpr std::string_view hint = "try again in ";
  if (const std::size_t at = body.find(hint); at != std::string_view::npos) {
    const std::string_view rest = body.substr(at + hint.size());
    // find_first_not_of returns npos when the digits run to the end of the body; min turns that
    // into the real length.
    const std::size_t run = std::min(rest.find_first_not_of("0123456789."), rest.size());
    double value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + run, value);
    // The whole run has to parse as one number. "1.2.3" stops early, so the wait based on the
    // attempt stays.
    if (run > 0 && error == std::errc() && end == rest.data() + run) seconds = value;
  }
  const double ms = std::floor(seconds * 1000.0 + 750.0);
  // Capping before the cast matters, since converting a double too large for long long is
  // undefined.
  if (!(ms < static_cast<double>(kMaxWait.count()))) return kMaxWait;
  return std::chrono::milliseconds(static_cast<long long>(ms));
}

Result<records::ChatResponse> ai_chat_completion(const AppSettings& settings, const nlohmann::json& messages,
                                                 const std::optional<std::string>& model,
                                                 std::uint32_t max_tokens, const AiClientOptions& options) {
  const ProviderRow* row = row_of(settings.ai_provider);
  if (row == nullptr) return fail("AI kapalı");
  const std::string key = trimmed(settings.*(row->key));
  if (key.empty()) return fail(std::string(row->missing_key));
  // A model passed by the caller is used as given, while the one from settings is trimmed. If the
  // result is empty, the provider's default steps in.
  std::string chosen = model.value_or(trimmed(settings.openai_model));
  if (chosen.empty()) chosen = default_ai_model(settings.ai_provider);
  // The row's path starts with a slash and is appended directly, so a base should not end in one.
  std::string base = options.base ? options.base(row->name) : std::string();
  if (base.empty()) base = std::string(row->host);
  const std::string url = base + std::string(row->path);

  std::string body = R"({"model":)";
  records::append_json_string(body, chosen);
  body += R"(,"messages":)" + records::write_json(messages) + R"(,"max_tokens":)" + std::to_string(max_tokens) + "}";

  // Only a 429 leads to another round; transport failures and other statuses return at once.
  // Without hints the waits are 3.25, 5.75 and 8.25 s, so the call can block its thread for over
  // 17 s besides the requests themselves.
  for (int retries = 0;; ++retries) {
    auto answer = post(url, key, body, options);
    if (!answer) return std::unexpected(answer.error());
    if (answer->status >= 200 && answer->status <= 299) {
      if (answer->body_too_large || answer->body_late) return fail("error decoding response body");
      auto parsed = records::chat_response_from_json(answer->body);
      if (!parsed) return fail("error decoding response body");
      return parsed;
    }
    // The text carries both the status and the start of the body, and classify_ai_error later
    // finds its keywords in either.
    const std::string failure = fmt::format("AI isteği başarısız ({}): {}", status_with_reason(answer->status),
                                            text::first_scalars(answer->body, kMaxFailureBody));
    if (answer->status != 429 || retries >= kMaxRetries) return fail(failure);
    const auto wait = rate_limit_wait(retries + 1, answer->body);
    fmt::print(stderr, "AI rate limit — {}ms bekleniyor (deneme {}/3)\n", wait.count(), retries + 1);
    if (options.sleep) options.sleep(wait);
    else std::this_thread::sleep_for(wait);
  }
}

// The first matching group wins, so order matters. Messages about missing configuration come first
// and pass through unchanged, as they already tell the user what to do. A failure that mentions
// both 401 and 429 is reported as a key problem. Anything unmatched keeps its technical text
// behind a general prefix.
std::string classify_ai_error(std::string_view failure) {
  const std::string lower = text::to_lower(failure);
  auto has = [&](std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text::contains(lower, w); });
  };
  if (has({"ai kapalı", "api anahtarı", "yapılandırılmamış"})) return std::string(failure);
  if (has({"401", "unauthorized", "invalid api key", "incorrect api key", "api key not valid"}))
    return "API anahtarı geçersiz veya reddedildi. Anahtarı kontrol edip tekrar deneyin.";
  if (has({"429", "rate limit", "too many"}))
    return "Sağlayıcı limiti doldu. Biraz bekleyip tekrar deneyin veya başka model seçin.";
  if (has({"connection", "timed out", "dns", "error sending request"}))
    return fmt::format("AI sunucusuna bağlanılamadı. İnternet bağlantınızı kontrol edin. (Teknik: {})", failure);
  return fmt::format("AI testi başarısız: {}", failure);
}

// Settings are checked before anything is sent, with a separate message for "off", an unknown
// provider and a missing key. A rate limit is retried here too, so the test may take as long as a
// normal call.
Result<std::string> test_ai_connection(const AppSettings& settings, const AiClientOptions& options) {
  if (settings.ai_provider == "off") return fail("AI kapalı. Test için bir sağlayıcı seçin.");
  const ProviderRow* row = row_of(settings.ai_provider);
  if (row == nullptr) return fail("AI yapılandırılmamış");
  if (!is_ai_configured(settings)) return fail(std::string(row->missing_key));
  const nlohmann::json messages = nlohmann::json::array(
      {{{"role", "system"}, {"content", "You are a connectivity test. Reply with exactly OK."}},
       {{"role", "user"}, {"content", "ping"}}});
  auto response = ai_chat_completion(settings, messages, std::nullopt, 16, options);
  if (!response) return fail(classify_ai_error(response.error().message));
  // Any response that parses counts as success. The reply is shown but not compared with "OK", and
  // an empty one just shortens the message.
  std::string answer;
  if (!response->choices.empty() && response->choices.front().message.content)
    answer = trimmed(*response->choices.front().message.content);
  // Repeats the model choice of ai_chat_completion so that the name shown is the one that was
  // sent; the two must change together.
  std::string model = trimmed(settings.openai_model);
  if (model.empty()) model = default_ai_model(settings.ai_provider);
  if (answer.empty()) return fmt::format("AI bağlantısı başarılı. Sağlayıcı: {} · Model: {}", row->label, model);
  return fmt::format("AI bağlantısı başarılı. Sağlayıcı: {} · Model: {} · Yanıt: {}", row->label, model, answer);
}

}  // namespace velmora::ai
