#include "records/documents.hpp"

#include <arpa/inet.h>

#include <fmt/format.h>

namespace velmora::records {

namespace {

bool is_ip_address(const std::string& text) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

// The job list with every job kept as it stands, each read on its own afterwards.
struct JobsEnvelope {
  std::vector<const DocNode*> jobs;
};

constexpr auto record_form(std::type_identity<JobsEnvelope>) {
  return form<JobsEnvelope>("JobsResponse", field("jobs", &JobsEnvelope::jobs));
}

// The string id of a job that could not be read, when it has one (object or array form).
std::optional<std::string> string_id(const DocNode& job) {
  const DocNode* id = nullptr;
  if (job.kind == DocNode::Kind::object) {
    for (const auto& m : job.members)
      if (m.key == "id") id = &m.value;
  } else if (job.kind == DocNode::Kind::array && !job.items.empty()) {
    id = &job.items.front();
  }
  if (id == nullptr || id->kind != DocNode::Kind::string) return std::nullopt;
  return id->text;
}

}  // namespace

Result<ChatResponse> chat_response_from_json(std::string_view body) {
  return from_json_text<ChatResponse>(body, kChatResponseMaxBytes);
}

Result<DohResponse> doh_response_from_json(std::string_view body) {
  auto response = from_json_text<DohResponse>(body, kDohResponseMaxBytes);
  if (response && response->answer)
    std::erase_if(*response->answer, [](const DohAnswer& a) { return !is_ip_address(a.data); });
  return response;
}

Result<JobsResponse> jobs_response_from_json(std::string_view body) {
  auto document = parse_document(body, kRelayDocumentMaxBytes);
  if (!document) return std::unexpected(std::move(document.error()));
  auto envelope = read_document<JobsEnvelope>(*document);
  if (!envelope) return std::unexpected(std::move(envelope.error()));
  JobsResponse response;
  for (const DocNode* node : envelope->jobs) {
    auto job = read_document<RelayJob>(*document, *node);
    if (job) {
      response.jobs.push_back(std::move(*job));
      continue;
    }
    fmt::print(stderr, "Relay işi okunamadı, atlandı: {}\n", job.error().message);
    if (auto id = string_id(*node)) response.malformed_ids.push_back(std::move(*id));
  }
  return response;
}

Result<RegisterResponse> register_response_from_json(std::string_view body) {
  return from_json_text<RegisterResponse>(body, kRelayDocumentMaxBytes);
}

Result<RemoteLatest> remote_latest_from_json(std::string_view body) {
  return from_json_text<RemoteLatest>(body, kRemoteLatestMaxBytes);
}

Result<RemoteLinuxPackage> remote_linux_package_from_json(std::string_view body) {
  return from_json_text<RemoteLinuxPackage>(body, kRemoteLatestMaxBytes);
}

}  // namespace velmora::records
