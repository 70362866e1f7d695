// The IMAP step of the mail poller and the settings page's IMAP test.
//
// One poll: log in (verified TLS), SELECT INBOX, UID SEARCH UNSEEN SINCE the UTC date 14
// days back, one header pass (Message-ID, From, size) over every found UID, the ids
// checked under one hold of the lock, then, in UID order, the whole message of each new
// mail only (BODY.PEEK, so nothing is marked read by looking). A customer's mail goes to
// the conversation; only a mail it handled is flagged \Seen and recorded. A mail the
// filter refuses (own address, empty sender, newsletters, ...) is recorded and left
// unread: in a shared inbox it is somebody's mail. A failed hand-over is retried in later
// cycles, at most three times per run; a mail that does not parse is not fetched again
// this run. The cycle stops between two mails once the running flag clears.
//
// The reading and judging of a mail (MIME parsing, the inbound filter, the processed-id
// record) and the conversation itself come in as MailHooks: standard_mail_hooks gives the
// messaging subsystem's, with the conversation handed in by the caller.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "db/db_handle.hpp"
#include "mail/imap.hpp"
#include "records/app_settings.hpp"

namespace velmora::mail {

inline constexpr std::string_view kInboxName = "INBOX";
inline constexpr std::chrono::seconds kLookBack{1'209'600};
inline constexpr std::uint32_t kWholeMailLimit = 25u << 20;  // above it only the first MiB
inline constexpr std::uint32_t kPartialMailBytes = 1u << 20;
inline constexpr int kMaxAttemptsPerRun = 3;
inline constexpr std::size_t kBodiesPerFetch = 50;

// One mail as the mail reader sees it (the header block alone in the header pass).
struct ReadMail {
  std::string from;        // decoded value of the first From header, "" without one
  std::string message_id;  // decoded Message-ID, "" without one
  std::string subject;
  std::string body;        // the plain text, the quoted earlier mail taken off
  // The inbound filter's verdict for this mail (locked connection, sender, workspace kind).
  std::function<bool(db::Connection&, std::string_view, std::string_view)> is_customer_mail;
};

// The conversation's entry for one customer message: (channel, sender, content, the
// mail's Message-ID). A handler that records the mail as processed does so together
// with the message it stores; the poller records it again after a success (no-op then).
using InboundHandler = std::function<Status(std::string_view, std::string_view, std::string_view, std::string_view)>;

struct MailHooks {
  // Nothing when the bytes hold no message.
  std::function<std::optional<ReadMail>(std::string_view raw)> read;
  std::function<bool(db::Connection&, std::string_view id)> is_processed;
  // The ids of `ids` already recorded, for the header pass in one go (empty ids never are).
  std::function<std::unordered_set<std::string>(db::Connection&, const std::vector<std::string>& ids)>
      processed_among;
  std::function<void(db::Connection&, std::string_view id)> mark_processed;  // failures ignored
  InboundHandler process;
};

// The messaging subsystem's reader and record (parse_mail, mail_header, mail_text_body,
// strip_quoted_reply, classify_inbound_mail, is_mail_processed, mark_mail_processed),
// with `process` for the conversation.
[[nodiscard]] MailHooks standard_mail_hooks(InboundHandler process);

// What the poll remembers for the life of the poller thread.
struct ImapPollMemory {
  std::unordered_map<std::string, int> failed_attempts;  // by Message-ID, else "v<validity>/<uid>"
  std::unordered_set<std::string> settled;               // "v<validity>/<uid>": not fetched again
};

struct ImapPollOptions {
  ImapTimeouts timeouts;
  const Clock* clock = &system_clock();
  const std::atomic<bool>* running = nullptr;  // none: never stops early
  std::uint64_t body_batch_bytes = 4u << 20;    // whole mails fetched together, by RFC822.SIZE
};

// The address in a From value: between "<" and the next ">" when both are there, else
// the whole value; trimmed and lower-cased.
[[nodiscard]] std::string sender_address(std::string_view from);

// What the conversation gets: subject and body joined by one line break, or the one of
// them that is not blank.
[[nodiscard]] std::string inbound_content(std::string_view subject, std::string_view body);

// The UTC date 14 days before `now`.
[[nodiscard]] std::chrono::year_month_day search_since(TimePoint now);

Status poll_imap(db::DbHandle& db, const records::AppSettings& settings, const MailHooks& hooks,
                 ImapPollMemory& memory, const ImapPollOptions& options = {});

// The settings page's test: log in, SELECT INBOX, UID SEARCH UNSEEN, LOGOUT; the sentence
// with the number of unread mails.
[[nodiscard]] Result<std::string> test_imap_connection(const records::AppSettings& settings,
                                                       ImapTimeouts timeouts = {});

}  // namespace velmora::mail
