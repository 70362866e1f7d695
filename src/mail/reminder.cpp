/*
 * Sends a reminder e-mail for deliveries that were sent, are not yet downloaded and whose link
 * expires soon. send_download_reminders copies the settings and the candidates out under short
 * locks, sends over SMTP without the lock, then locks again to stamp the delivery. ReminderMemory
 * carries over between rounds what the database does not know: which deliveries must wait, until
 * when all sending pauses, and which mails went out but are not stamped yet.
 */
#include "mail/reminder.hpp"

#include <fmt/format.h>

#include "db/settings.hpp"
#include "delivery/delivery_store.hpp"
#include "logs/activity_log.hpp"
#include "logs/audit_log.hpp"
#include "mail/smtp.hpp"
#include "text/unicode.hpp"
#include "wedding/contacts.hpp"

namespace velmora::mail {

namespace {

// The expiry must lie after ?1 and may equal ?2. The bounds come as RFC 3339 text, so the column
// must hold a form that sorts the same way. A wedding whose e-mail is NULL drops out too, since
// NOT LIKE yields NULL for it.
constexpr std::string_view kReminderQuery =
    "SELECT d.id, d.wedding_id, d.link_url, w.email_primary, w.bride_name, w.groom_name\n"
    "             FROM deliveries d\n"
    "             JOIN weddings w ON w.id = d.wedding_id\n"
    "             WHERE d.status = 'sent'\n"
    "               AND d.downloaded_at IS NULL\n"
    "               AND d.reminder_sent_at IS NULL\n"
    "               AND d.link_expires_at IS NOT NULL\n"
    "               AND d.link_expires_at > ?1\n"
    "               AND d.link_expires_at <= ?2\n"
    "               AND w.email_primary NOT LIKE ?3";

Result<ReminderCandidate> read_candidate(const db::Statement& row) {
  ReminderCandidate c;
  auto id = row.column_text(0);
  auto wedding = row.column_text(1);
  auto link = row.column_text(2);
  auto email = row.column_text(3);
  auto bride = row.column_opt_text(4);
  auto groom = row.column_opt_text(5);
  // The first failing column's error is returned, so every result is known to hold a value when it
  // is dereferenced below. The column numbers follow the SELECT list.
  for (const Error* e : {id ? nullptr : &id.error(), wedding ? nullptr : &wedding.error(),
                         link ? nullptr : &link.error(), email ? nullptr : &email.error(),
                         bride ? nullptr : &bride.error(), groom ? nullptr : &groom.error()})
    if (e) return std::unexpected(*e);
  return ReminderCandidate{*id, *wedding, *link, *email, *bride, *groom};
}

// Stamps the delivery and writes its two log rows in one savepoint; the log rows'
// failures are ignored.
Status stamp(db::Connection& conn, const ReminderCandidate& c, const Clock& clock) {
  return db::in_savepoint(conn, [&](db::Connection& tx) -> Status {
    if (auto stamped = delivery::stamp_reminder_sent(tx, c.id, now_rfc3339(clock)); !stamped) return stamped;
    (void)logs::log_activity(tx, c.wedding_id, c.id, "reminder_sent",
                             fmt::format("Hatırlatma e-postası gönderildi: {}", c.email_primary), clock);
    (void)logs::log_audit(tx, "reminder.sent", c.wedding_id, c.id,
                          fmt::format("İndirme hatırlatması gönderildi: {}", c.email_primary), clock);
    return {};
  });
}

}  // namespace

std::vector<ReminderCandidate> collect_reminder_candidates(db::Statement& rows) {
  std::vector<ReminderCandidate> out;
  for (;;) {
    auto more = rows.step();
    if (!more) return out;  // a failing step ends the list: stepping on could repeat it forever
    if (!*more) return out;
    // A row that cannot be read is left out, and the list goes on with the next.
    if (auto c = read_candidate(rows)) out.push_back(std::move(*c));
  }
}

std::string reminder_label(const ReminderCandidate& c, const texts::WorkspaceVocabulary& v) {
  // A name of blanks counts as missing, so a label never reads " & Name".
  const auto given = [](const std::optional<std::string>& name) { return name && !text::is_blank(*name); };
  if (given(c.bride_name) && given(c.groom_name)) return fmt::format("{} & {}", *c.bride_name, *c.groom_name);
  if (given(c.bride_name)) return *c.bride_name;
  if (given(c.groom_name)) return *c.groom_name;
  return std::string(v.report.item_noun);
}

std::string reminder_subject(std::string_view label) {
  return fmt::format("{} - İndirme linkiniz dolmak üzere", label);
}

std::string reminder_body(std::string_view label, const texts::WorkspaceVocabulary& v, std::string_view link,
                          std::string_view photographer) {
  const std::string_view word = v.kind == "photo" ? "çekim" : v.kind == "real_estate" ? "ilan" : "proje";
  // The case ending sits on "kaydınıza", so the noun before it stays bare: kind "photo" gives
  // "çekim kaydınıza". For "wedding" `word` is not used.
  const std::string phrase = v.kind == "wedding" ? "düğününüze" : fmt::format("{} kaydınıza", word);
  return fmt::format(
      "Merhaba,\n\n{} {} ait dosya linkinizin süresi 2 gün içinde dolacak.\n\nHenüz indirmediyseniz "
      "linkiniz:\n{}\n\nİyi günler,\n{}",
      label, phrase, link, photographer);
}

Status send_download_reminders(db::DbHandle& db, ReminderMemory& memory, const ReminderOptions& options) {
  records::AppSettings settings;
  {
    auto conn = db.lock();
    settings = db::load_settings(*conn);
  }
  // Without an SMTP host or user there is nothing to send with, which counts as success.
  if (settings.smtp_host.empty() || settings.smtp_user.empty()) return {};
  const TimePoint now = options.clock->now();
  if (memory.paused_until && now < *memory.paused_until) return {};
  memory.paused_until.reset();

  std::vector<ReminderCandidate> candidates;
  {
    auto conn = db.lock();
    auto rows = conn->prepare(kReminderQuery);
    if (!rows) return std::unexpected(rows.error());
    const std::string placeholder = fmt::format("{}%", wedding::PLACEHOLDER_EMAIL);
    if (auto bound = rows->bind_all(format_rfc3339(now), format_rfc3339(now + kReminderWindow), placeholder); !bound)
      return std::unexpected(bound.error());
    // Collected in full so that the statement and the lock are gone before the slow sending
    // starts.
    candidates = collect_reminder_candidates(*rows);
  }
  const texts::WorkspaceVocabulary& vocabulary = texts::workspace_vocabulary(settings.workspace_preset);
  for (const ReminderCandidate& c : candidates) {
    if (options.running && !options.running->load()) break;
    if (c.email_primary.find('@') == std::string::npos) continue;
    if (const auto wait = memory.waiting.find(c.id); wait != memory.waiting.end()) {
      if (now < wait->second) continue;
      memory.waiting.erase(wait);
    }
    // A mail that went out in an earlier round but failed to be stamped is only stamped now, not
    // sent a second time.
    if (!memory.sent_unstamped.contains(c.id)) {
      const std::string label = reminder_label(c, vocabulary);
      auto sent = send_email(settings, c.email_primary, reminder_subject(label),
                             reminder_body(label, vocabulary, c.link_url, settings.photographer_name));
      if (!sent) {
        fmt::print(stderr, "Hatırlatma gönderilemedi ({}): {}\n", c.id, sent.error().message);
        memory.waiting[c.id] = now + kReminderBackOff;
        // A service error is taken to concern every mail, so it pauses all sending; any other kind
        // holds back this one delivery.
        if (sent.error().kind != ErrorKind::service) continue;
        memory.paused_until = now + kReminderBackOff;
        return {};
      }
      memory.sent_unstamped.insert(c.id);
    }
    auto conn = db.lock();
    if (auto stamped = stamp(*conn, c, *options.clock); !stamped) return stamped;
    memory.sent_unstamped.erase(c.id);
  }
  return {};
}

}  // namespace velmora::mail
