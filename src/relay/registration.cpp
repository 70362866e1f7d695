#include "relay/registration.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/http_reason.hpp"
#include "db/settings.hpp"
#include "records/documents.hpp"
#include "records/json.hpp"
#include "relay/relay_http.hpp"

namespace velmora::relay {

namespace {

std::optional<std::string> stored(db::DbHandle& db, std::string_view key) {
  auto conn = db.lock();
  return db::get_setting(*conn, key);
}

// A failure of the client itself or of our own checks is its own text; a request that got
// no answer is `unanswered`, with the detail on stderr.
Error request_failure(const RelayFailure& f, std::string_view what, std::string_view unanswered) {
  if (f.kind != RelayFailure::Kind::transport) return {f.message};
  fmt::print(stderr, "Relay isteği yanıtsız kaldı ({}): {}\n", what, f.message);
  return {std::string(unanswered)};
}

}  // namespace

Result<std::string> register_relay_client(db::DbHandle& db, const records::AppSettings& settings) {
  if (auto id = stored(db, kClientIdKey); id && !id->empty()) return *id;
  const std::string name = stored(db, kStudioNameKey).value_or("Velmora");
  auto answer = relay_request({.method = "POST",
                               .url = relay_base(settings.relay_url) + "/api/client/register",
                               .api_key = settings.relay_api_key,
                               .body = records::write_json(nlohmann::json{{"photographer_name", name}}),
                               .timeout = std::chrono::seconds(15)});
  if (!answer) return std::unexpected(request_failure(answer.error(), "kayıt", "Relay kaydı başarısız"));
  if (!answer->success()) return fail(fmt::format("Relay kaydı reddedildi: {}", echoed_body(answer->body)));
  auto registered = records::register_response_from_json(answer->body);
  if (!registered) return fail("Relay yanıtı okunamadı");
  auto conn = db.lock();
  if (auto saved = db::set_setting(*conn, kClientIdKey, registered->client_id); !saved)
    return std::unexpected(saved.error());
  return registered->client_id;
}

Result<std::string> test_relay_connection(db::DbHandle& db) {
  records::AppSettings settings;
  {
    auto conn = db.lock();
    settings = db::load_settings(*conn);
  }
  const std::string base = relay_base(settings.relay_url);
  if (base.empty()) return fail("Relay sunucu URL'si girin");
  if (settings.relay_api_key.empty()) return fail("Relay API anahtarı girin");
  auto health = relay_request({.method = "GET", .url = base + "/health", .timeout = std::chrono::seconds(10)});
  if (!health) return std::unexpected(request_failure(health.error(), "sağlık", "Relay sunucusuna ulaşılamadı"));
  if (!health->success())
    return fail(fmt::format("Relay sunucusu yanıt vermiyor (HTTP {})", status_with_reason(health->status)));
  auto id = register_relay_client(db, settings);
  if (!id) return std::unexpected(id.error());
  return fmt::format("Relay bağlantısı başarılı. İstemci ID: {}", *id);
}

}  // namespace velmora::relay
