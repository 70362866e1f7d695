// The mail poller's loop: every 30 seconds one cycle of the customer channels, in this
// order: the IMAP inbox (when `imap_host` and `imap_user` are set), the due download
// reminders, the WhatsApp relay jobs. A failed step is one stderr line ("IMAP poll
// error: ...", "Reminder error: ...", "WhatsApp poll error: ..."); a cycle never ends the
// loop. The poller owns what its steps remember for the life of the thread (retries of
// failed mails, reminder back-offs, the replies of handled relay jobs), and watches one
// running flag (APP_RUNNING in the program) between steps, between mails, jobs and
// reminders, and before each second of the wait.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.hpp"
#include "core/clock.hpp"
#include "core/running.hpp"
#include "core/result.hpp"
#include "mail/imap.hpp"
#include "mail/poller.hpp"
#include "mail/reminder.hpp"
#include "records/app_settings.hpp"
#include "relay/job_poll.hpp"
#include "verification/session_reply.hpp"

namespace velmora::app {

inline constexpr int kMailPollSeconds = 30;

// The conversation's entry for one customer message: (state, channel, sender, content,
// the mail's Message-ID or empty) -> the reply it stored and sent, or its failure.
using ConversationEntry = std::function<Result<std::string>(const AppState&, std::string_view, std::string_view,
                                                            std::string_view, std::string_view)>;
// One WhatsApp message through the relay: (settings, to, text).
using WhatsappSend = std::function<Status(const records::AppSettings&, std::string_view, std::string_view)>;

// The messaging subsystem's conversation entry and WhatsApp send, as the program uses them.
[[nodiscard]] ConversationEntry program_conversation();
[[nodiscard]] WhatsappSend program_whatsapp_send();

struct MailPollerOptions {
  const std::atomic<bool>* running = &APP_RUNNING;
  ConversationEntry conversation = program_conversation();
  WhatsappSend whatsapp_send = program_whatsapp_send();
  const Clock* clock = &system_clock();
  mail::ImapTimeouts imap_timeouts;
  int wait_seconds = kMailPollSeconds;
};

// True when the settings name an inbox to poll: `imap_host` and `imap_user` not empty
// (a missing password still tries, and the refusal is the cycle's line).
[[nodiscard]] bool mailbox_configured(const records::AppSettings& settings);

class MailPoller {
 public:
  MailPoller(AppState state, MailPollerOptions options);
  // One cycle of the three steps, without the wait.
  void cycle();
  // Cycles and waits until the running flag clears.
  void run();

 private:
  [[nodiscard]] bool running() const { return options_.running->load(); }

  AppState state_;
  MailPollerOptions options_;
  mail::MailHooks mail_hooks_;
  relay::RelayPollHooks relay_hooks_;
  mail::ImapPollMemory imap_memory_;
  mail::ReminderMemory reminder_memory_;
  relay::HandledJobs handled_jobs_;
};

// The thread body: first the replies an earlier run left unsent (taken at start-up,
// before any thread could store one), then MailPoller with the program's options.
void mail_poller_thread(AppState state, std::vector<verification::PendingReply> unsent);

}  // namespace velmora::app
