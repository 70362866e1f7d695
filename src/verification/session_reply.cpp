/*
 * Stores replies to customers in the message log and sends them afterwards, using the send_pending
 * column to remember which ones are still owed. store_session_reply writes state, inbound message
 * and reply in one savepoint and hands back a PendingReply; send_stored_reply later delivers it
 * and clears the mark. At start-up take_unsent_replies collects the rows still marked and
 * send_unsent_replies puts them through the same sending path. Storing needs the caller's lock,
 * whereas sending must run without it, because clearing the mark takes the lock itself.
 */
#include "verification/session_reply.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "core/ids.hpp"
#include "core/utf8.hpp"
#include "db/settings.hpp"
#include "mail/compositions.hpp"
#include "mail/inbound.hpp"
#include "relay/whatsapp_send.hpp"
#include "texts/conversation_texts.hpp"

namespace velmora::verification {

namespace {

// The stored mark of what a reply waits for; nothing when no send will ever come.
std::optional<std::string_view> pending_mark(std::string_view channel, bool suppress_email, ReplyWait wait) {
  // What the reply waits for outranks channel and suppression: a suppressed e-mail reply gets no
  // mark by itself, but gets "code" when it waits for the code mail.
  switch (wait) {
    case ReplyWait::code_mail:
      return "code";
    case ReplyWait::delivery_mail:
      return "delivery";
    case ReplyWait::none:
      break;
  }
  if (channel == "whatsapp" || (channel == "email" && !suppress_email)) return "reply";
  return std::nullopt;
}

Status store_inbound(db::Connection& conn, std::string_view session_id, const InboundRecord& inbound, bool mark,
                     const Clock& clock) {
  if (auto stored = insert_session_message(conn, session_id, "inbound", inbound.content, clock); !stored)
    return stored;
  // An empty mail_id means there is no mail to mark. With `mark` false the message is logged but
  // its mail stays unprocessed.
  if (mark && !inbound.mail_id.empty())
    if (auto marked = mail::mark_mail_processed(conn, inbound.mail_id, clock); !marked) return marked;
  return {};
}

void settle(db::DbHandle& db, const PendingReply& reply) {
  // An empty id belongs to a reply stored without a mark, so there is nothing to clear. If the
  // update below fails, the mark stays and the next start sends the reply again.
  if (reply.message_id.empty()) return;
  auto guard = db.lock();
  if (auto done = guard->execute("UPDATE messages SET send_pending = NULL WHERE id = ?1", reply.message_id); !done)
    fmt::print(stderr, "Gönderilen cevap işaretlenemedi: {}\n", done.error().message);
}

}  // namespace

Result<PendingReply> store_session_reply(db::Connection& conn, std::string_view channel, std::string_view recipient,
                                         std::string_view session_id, std::string_view reply, bool suppress_email,
                                         const std::optional<StateWrite>& write, const Clock& clock,
                                         InboundRecord* inbound, ReplyWait wait) {
  const std::optional<std::string_view> mark = pending_mark(channel, suppress_email, wait);
  const std::string id = new_uuid_v4();
  // An error from any step undoes the whole savepoint, so no state change remains without its
  // reply. The inbound message is inserted before the answer, which keeps the two in conversation
  // order by rowid when their times are equal.
  auto stored = db::in_savepoint(conn, [&](db::Connection& c) -> Status {
    if (write)
      if (auto written = set_session_state(c, session_id, write->state, write->wedding_id, clock); !written)
        return written;
    if (inbound && !inbound->stored)
      if (auto in = store_inbound(c, session_id, *inbound, true, clock); !in) return in;
    auto inserted = c.execute(
        "INSERT INTO messages (id, session_id, direction, content, created_at, send_pending, send_to)"
        " VALUES (?1, ?2, 'outbound', ?3, ?4, ?5, ?6)",
        id, session_id, repair_utf8(reply), now_rfc3339(clock), mark,
        mark ? std::optional<std::string_view>(recipient) : std::nullopt);
    if (!inserted) return std::unexpected(inserted.error());
    return {};
  });
  if (!stored) return std::unexpected(stored.error());
  // Set only after the savepoint has succeeded. Set any earlier, a rollback would leave the
  // message flagged as stored with no row behind it, and later calls would skip it.
  if (inbound) inbound->stored = true;
  return PendingReply{mark ? id : std::string(), std::string(channel), std::string(recipient), std::string(reply),
                      suppress_email};
}

Status store_unanswered_message(db::Connection& conn, std::string_view session_id, InboundRecord& inbound,
                                const Clock& clock) {
  if (inbound.stored) return {};
  // Passing false leaves the mail unmarked. The `stored` flag makes a second call, or a call after
  // an answer was stored, do nothing.
  if (auto stored = store_inbound(conn, session_id, inbound, false, clock); !stored) return stored;
  inbound.stored = true;
  return {};
}

Status reword_pending_reply(db::Connection& conn, PendingReply& reply, std::string text) {
  // The row changes before the copy in memory, so a failed update leaves both with the old text.
  // The pending mark is not touched here.
  if (!reply.message_id.empty())
    if (auto changed = conn.execute("UPDATE messages SET content = ?2 WHERE id = ?1", reply.message_id, text);
        !changed)
      return std::unexpected(changed.error());
  reply.text = std::move(text);
  return {};
}

void send_stored_reply(db::DbHandle& db, const records::AppSettings& settings, const PendingReply& reply) {
  if (reply.channel == "whatsapp") {
    if (auto sent = relay::send_whatsapp_message(settings, reply.recipient, reply.text); !sent)
      fmt::print(stderr, "WhatsApp cevabı gönderilemedi ({}): {}\n", reply.recipient, sent.error().message);
  } else if (reply.channel == "email" && !reply.suppress_email) {
    if (auto sent = mail::send_reply_email(settings, reply.recipient, reply.text, mail::MailOrigin::conversation);
        !sent)
      fmt::print(stderr, "Müşteri cevap e-postası gönderilemedi ({}): {}\n", reply.recipient, sent.error().message);
  }
  // The mark is cleared even when the send failed, so a failure is logged and not retried. A crash
  // after the send but before this call leaves the mark, and the reply goes out a second time at
  // the next start.
  settle(db, reply);
}

std::vector<PendingReply> take_unsent_replies(db::DbHandle& db, const Clock& clock) {
  auto guard = db.lock();
  // A code e-mail cut off: its code is lost with the run, so the customer is told and
  // the next message issues a new one (an expired code is answered with a new code).
  auto cut = db::in_savepoint(guard.conn(), [&](db::Connection& c) -> Result<int> {
    // This has to run before the next update, which turns the 'code' marks its subquery looks for
    // into 'reply'. Only sessions still in OTP_PENDING have their code expired.
    auto expired = c.execute(
        "UPDATE message_sessions SET otp_expires = ?1 WHERE state = 'OTP_PENDING' AND id IN"
        " (SELECT session_id FROM messages WHERE send_pending = 'code')",
        now_rfc3339(clock));
    if (!expired) return expired;
    return c.execute("UPDATE messages SET content = ?1, send_pending = 'reply' WHERE send_pending = 'code'",
                     std::string(texts::kCodeMailCut));
  });
  if (!cut) fmt::print(stderr, "Yarım kalan kod e-postaları işaretlenemedi: {}\n", cut.error().message);
  // The channel comes from the session row, as the message row supplies only the recipient. Rows
  // marked 'delivery' are picked up too, with their text as stored.
  auto rows = guard->query_all(
      "SELECT m.id, s.channel, m.send_to, m.content FROM messages m JOIN message_sessions s ON s.id = m.session_id"
      " WHERE m.send_pending IS NOT NULL ORDER BY m.created_at, m.rowid",
      [](const db::Statement& r) -> Result<PendingReply> {
        PendingReply p;
        auto id = r.column_text(0);
        auto channel = r.column_text(1);
        auto to = r.column_opt_text(2);
        auto text = r.column_opt_text(3);
        if (!id || !channel || !to || !text) return fail("okunamayan cevap satırı");
        p.message_id = std::move(*id);
        p.channel = std::move(*channel);
        p.recipient = to->value_or("");
        p.text = text->value_or("");
        // suppress_email keeps its default of false, so a recovered reply on the e-mail channel is
        // e-mailed even if it was first stored as suppressed.
        return p;
      });
  if (!rows) {
    fmt::print(stderr, "Gönderilmemiş cevaplar okunamadı: {}\n", rows.error().message);
    // After a failed read nothing is sent and the marks stay in place for a later start.
    return {};
  }
  return std::move(*rows);
}

void send_unsent_replies(db::DbHandle& db, const std::vector<PendingReply>& replies) {
  if (replies.empty()) return;
  records::AppSettings settings;
  {
    // The guard must end before the loop, because send_stored_reply locks the database again for
    // each reply.
    auto guard = db.lock();
    settings = db::load_settings(guard.conn());
  }
  fmt::print(stderr, "Önceki çalışmada gönderilemeyen {} cevap gönderiliyor\n", replies.size());
  for (const PendingReply& reply : replies) send_stored_reply(db, settings, reply);
}

}  // namespace velmora::verification
