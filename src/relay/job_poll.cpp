#include "relay/job_poll.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/utf8.hpp"
#include "db/settings.hpp"
#include "delivery/links.hpp"
#include "records/documents.hpp"
#include "records/json.hpp"
#include "relay/registration.hpp"
#include "relay/relay_http.hpp"

namespace velmora::relay {

namespace {

// The job id as one path segment: percent-encoded, and "." and ".." (which a URL reads as
// this folder and the one above) with their dots encoded as well.
std::string path_segment(const std::string& id) {
  if (id == ".") return "%2E";
  if (id == "..") return "%2E%2E";
  return delivery::percent_encode(id);
}

// POSTs the completion; a failure is its one stderr line.
void complete(const records::AppSettings& settings, const std::string& base, const std::string& job_id,
              const std::string& reply) {
  auto answer = relay_request({.method = "POST",
                               .url = fmt::format("{}/api/client/jobs/{}/complete", base, path_segment(job_id)),
                               .api_key = settings.relay_api_key,
                               .body = records::write_json(nlohmann::json{{"reply", reply}}),
                               .timeout = std::chrono::seconds(10)});
  std::string problem;
  if (!answer) problem = answer.error().message;
  else if (!answer->success()) problem = fmt::format("Job tamamlanamadı: {}", echoed_body(answer->body));
  if (!problem.empty()) fmt::print(stderr, "Relay job tamamlanamadı ({}): {}\n", repair_utf8(job_id), problem);
}

}  // namespace

std::optional<std::string> HandledJobs::reply(const std::string& job_id) const {
  const auto it = replies_.find(job_id);
  if (it == replies_.end()) return std::nullopt;
  return it->second;
}

void HandledJobs::remember(const std::string& job_id, std::string reply) {
  if (replies_.insert_or_assign(job_id, std::move(reply)).second) order_.push_back(job_id);
  while (order_.size() > kRememberedJobs) {
    replies_.erase(order_.front());
    order_.pop_front();
  }
}

Status poll_relay_jobs(db::DbHandle& db, const RelayPollHooks& hooks, HandledJobs& handled,
                       const RelayPollOptions& options) {
  records::AppSettings settings;
  {
    auto conn = db.lock();
    settings = db::load_settings(*conn);
  }
  const std::string base = relay_base(settings.relay_url);
  if (base.empty() || settings.whatsapp_phone_id.empty() || settings.whatsapp_token.empty()) return {};
  auto client_id = register_relay_client(db, settings);
  if (!client_id) return std::unexpected(client_id.error());

  auto answer = relay_request({.method = "GET",
                               .url = base + "/api/client/jobs?client_id=" + delivery::percent_encode(*client_id),
                               .api_key = settings.relay_api_key,
                               .timeout = std::chrono::seconds(15)});
  if (!answer) {
    if (answer.error().kind != RelayFailure::Kind::transport) return fail(answer.error().message);
    fmt::print(stderr, "Relay iş kuyruğu isteği yanıtsız kaldı: {}\n", answer.error().message);
    return fail("Relay iş kuyruğu alınamadı");
  }
  if (!answer->success()) return fail(fmt::format("Relay iş kuyruğu hatası: {}", echoed_body(answer->body)));
  auto jobs = records::jobs_response_from_json(answer->body);
  if (!jobs) return fail("Relay iş listesi okunamadı");

  const auto stopped = [&] { return options.running && !options.running->load(); };
  for (const records::RelayJob& job : jobs->jobs) {
    if (stopped()) break;
    std::optional<std::string> reply = handled.reply(job.id);
    if (!reply) {
      auto result = hooks.handle("whatsapp", job.sender_id, job.content);
      if (result) {
        reply = std::move(*result);
      } else {
        fmt::print(stderr, "WhatsApp mesajı işlenemedi ({}): {}\n", repair_utf8(job.sender_id),
                   repair_utf8(result.error().message));
        (void)hooks.send(settings, job.sender_id, kJobApology);
        reply = std::string(kJobApology);
      }
      handled.remember(job.id, *reply);
    }
    complete(settings, base, job.id, *reply);
  }
  for (const std::string& id : jobs->malformed_ids) {
    if (stopped()) break;
    handled.remember(id, std::string(kJobApology));
    complete(settings, base, id, std::string(kJobApology));
  }

  const auto seconds = std::chrono::floor<std::chrono::seconds>(options.clock->now().time_since_epoch()).count();
  auto conn = db.lock();
  (void)db::set_setting(*conn, kLastPollKey, seconds < 0 ? std::string() : std::to_string(seconds));
  return {};
}

}  // namespace velmora::relay
