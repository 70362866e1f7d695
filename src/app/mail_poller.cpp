#include "app/mail_poller.hpp"

#include <thread>

#include "core/running.hpp"
#include "db/db_handle.hpp"
#include "db/settings.hpp"
#include "text/unicode.hpp"

namespace velmora::app {

namespace {

// One cycle: finds which channels are configured (under the lock, released at once). The
// channels' own work (the inbox poll, the reminders, the relay jobs) belongs to the
// messaging subsystem and runs here, outside the lock, for the configured ones; until it
// is wired in, a cycle has nothing more to do.
MailChannels poll_cycle(const AppState& state) {
  auto conn = state.db->lock();
  return configured_channels(db::load_settings(*conn));
}

}  // namespace

MailChannels configured_channels(const records::AppSettings& s) {
  const auto given = [](const std::string& value) { return !text::is_blank(value); };
  return {.mailbox = given(s.imap_host) && given(s.imap_user) && given(s.imap_password),
          .relay = given(s.relay_url) && given(s.relay_api_key)};
}

void mail_poller_thread(AppState state) {
  while (APP_RUNNING) {
    (void)poll_cycle(state);
    for (int second = 0; second < kMailPollSeconds && APP_RUNNING; ++second)
      std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

}  // namespace velmora::app
