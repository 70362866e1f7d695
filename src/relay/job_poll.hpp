// The WhatsApp relay's job poll: the jobs waiting for this installation (GET
// /api/client/jobs?client_id=), each handed to the conversation and completed with its
// reply (POST /api/client/jobs/{id}/complete), then the time of the poll in the loose
// setting whatsapp_last_poll_ok (Unix seconds). Ids travel percent-encoded where RFC 3986
// reserves a character (letters, digits, "-", ".", "_" and "~" go as they are), the job id
// as one path segment.
//
// The poll remembers the replies of the jobs it handled (the last 1,000 of the run): a job
// the relay lists again, because its completion did not arrive, gets only its completion.
// A job the records reader could not read but whose id it names is completed with the
// apology, unprocessed. The poll stops between two jobs once the running flag clears.
//
// The conversation and the WhatsApp send belong to the messaging subsystem; they come in
// as RelayPollHooks.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "db/db_handle.hpp"
#include "records/app_settings.hpp"

namespace velmora::relay {

inline constexpr std::string_view kLastPollKey = "whatsapp_last_poll_ok";
inline constexpr std::string_view kJobApology =
    "Üzgünüz, mesajınız işlenirken bir sorun oluştu. Lütfen tekrar deneyin.";
inline constexpr std::size_t kRememberedJobs = 1000;

struct RelayPollHooks {
  // The conversation: (channel, sender, content) -> the reply it sent.
  std::function<Result<std::string>(std::string_view, std::string_view, std::string_view)> handle;
  // One WhatsApp message through the relay: (settings, to, text).
  std::function<Status(const records::AppSettings&, std::string_view, std::string_view)> send;
};

// Job id -> reply, the newest kRememberedJobs.
class HandledJobs {
 public:
  [[nodiscard]] std::optional<std::string> reply(const std::string& job_id) const;
  void remember(const std::string& job_id, std::string reply);
  [[nodiscard]] std::size_t size() const { return replies_.size(); }

 private:
  std::unordered_map<std::string, std::string> replies_;
  std::deque<std::string> order_;
};

struct RelayPollOptions {
  const Clock* clock = &system_clock();
  const std::atomic<bool>* running = nullptr;  // none: never stops early
};

// Incomplete relay settings (address, phone id or token empty) are no failure: nothing
// is sent.
Status poll_relay_jobs(db::DbHandle& db, const RelayPollHooks& hooks, HandledJobs& handled,
                       const RelayPollOptions& options = {});

}  // namespace velmora::relay
