// The mail poller's loop: every 30 seconds one cycle of the customer channels (the IMAP
// inbox, due download reminders, the WhatsApp relay), while APP_RUNNING holds. A channel
// that is not configured is skipped; a cycle never ends the loop.
#pragma once

#include <chrono>

#include "core/app_state.hpp"
#include "records/app_settings.hpp"

namespace velmora::app {

inline constexpr int kMailPollSeconds = 30;

// Which channels the settings configure.
struct MailChannels {
  bool mailbox = false;  // IMAP host, user and password
  bool relay = false;    // relay address and key
};

[[nodiscard]] MailChannels configured_channels(const records::AppSettings& settings);

// The thread body: one cycle, then up to 30 pauses of one second, each only while
// APP_RUNNING holds; ends when APP_RUNNING clears.
void mail_poller_thread(AppState state);

}  // namespace velmora::app
