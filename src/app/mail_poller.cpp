#include "app/mail_poller.hpp"

#include <fmt/format.h>

#include <thread>

#include "core/running.hpp"
#include "core/utf8.hpp"
#include "db/db_handle.hpp"
#include "db/settings.hpp"
#include "relay/whatsapp_send.hpp"
#include "verification/inbound.hpp"

namespace velmora::app {

namespace {

void print_failure(std::string_view step, const Error& error) {
  fmt::print(stderr, "{}: {}\n", step, repair_utf8(error.message));
}

}  // namespace

// The conversation engine's inbound entry; the reply it stored and sent is what a relay
// job is completed with.
ConversationEntry program_conversation() {
  return [](const AppState& state, std::string_view channel, std::string_view sender, std::string_view content,
            std::string_view mail_id) -> Result<std::string> {
    auto handled = verification::process_inbound_message(state, channel, sender, content, system_clock(), mail_id);
    if (!handled) return std::unexpected(handled.error());
    return std::move(handled->reply);
  };
}

WhatsappSend program_whatsapp_send() {
  return [](const records::AppSettings& settings, std::string_view to, std::string_view text) -> Status {
    return relay::send_whatsapp_message(settings, to, text);
  };
}

bool mailbox_configured(const records::AppSettings& s) { return !s.imap_host.empty() && !s.imap_user.empty(); }

MailPoller::MailPoller(AppState state, MailPollerOptions options)
    : state_(std::move(state)), options_(std::move(options)) {
  mail_hooks_ = mail::standard_mail_hooks(
      [this](std::string_view channel, std::string_view sender, std::string_view content,
             std::string_view mail_id) -> Status {
        auto reply = options_.conversation(state_, channel, sender, content, mail_id);
        if (!reply) return std::unexpected(reply.error());
        return {};
      });
  relay_hooks_.handle = [this](std::string_view channel, std::string_view sender, std::string_view content) {
    return options_.conversation(state_, channel, sender, content, {});
  };
  relay_hooks_.send = [this](const records::AppSettings& s, std::string_view to, std::string_view text) {
    return options_.whatsapp_send(s, to, text);
  };
}

void MailPoller::cycle() {
  records::AppSettings settings;
  {
    auto conn = state_.db->lock();
    settings = db::load_settings(*conn);
  }
  if (mailbox_configured(settings) && running()) {
    const mail::ImapPollOptions imap{
        .timeouts = options_.imap_timeouts, .clock = options_.clock, .running = options_.running};
    if (auto polled = mail::poll_imap(*state_.db, settings, mail_hooks_, imap_memory_, imap); !polled)
      print_failure("IMAP poll error", polled.error());
  }
  if (running()) {
    const mail::ReminderOptions reminders{.clock = options_.clock, .running = options_.running};
    if (auto sent = mail::send_download_reminders(*state_.db, reminder_memory_, reminders); !sent)
      print_failure("Reminder error", sent.error());
  }
  if (running()) {
    const relay::RelayPollOptions jobs{.clock = options_.clock, .running = options_.running};
    if (auto polled = relay::poll_relay_jobs(*state_.db, relay_hooks_, handled_jobs_, jobs); !polled)
      print_failure("WhatsApp poll error", polled.error());
  }
}

void MailPoller::run() {
  while (running()) {
    cycle();
    for (int second = 0; second < options_.wait_seconds && running(); ++second)
      std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

void mail_poller_thread(AppState state, std::vector<verification::PendingReply> unsent) {
  verification::send_unsent_replies(*state.db, unsent);
  MailPoller poller(std::move(state), MailPollerOptions{});
  poller.run();
}

}  // namespace velmora::app
