#include "commands/session_commands.hpp"

#include "commands/dashboard.hpp"
#include "commands/json_out.hpp"
#include "core/utf8.hpp"
#include "db/settings.hpp"
#include "mail/compositions.hpp"
#include "mail/filter.hpp"
#include "relay/whatsapp_send.hpp"
#include "verification/inbound.hpp"
#include "records/json.hpp"
#include "verification/sessions.hpp"

namespace velmora::commands {

namespace {

// Runs a one-row change; none changed answers `not_found`, a change empties the
// dashboard cache while the lock is still held.
Result<std::string> change_one(const Call& call, std::string_view sql, std::string_view not_found,
                               const auto&... params) {
  auto db = call.lock_db();
  auto changed = db->execute(sql, params...);
  if (!changed) return std::unexpected(changed.error());
  if (*changed == 0) return fail(std::string(not_found));
  call.dashboard_cache().invalidate();
  return std::string(json_null);
}

}  // namespace

// At most 100 sessions are read, then filtered, so the list may hold fewer.
Result<std::string> list_sessions(const Call& call) {
  auto db = call.lock_db();
  auto stmt = db->prepare(session_list_sql(100));
  if (!stmt) return std::unexpected(stmt.error());
  mail::SenderCheck check(*db);
  std::vector<records::MessageSession> sessions;
  for (;;) {
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto session = mail::read_session_row(*stmt);
    if (!session) return std::unexpected(session.error());
    if (check.accept(session->id, session->channel, session->sender_id, session->wedding_id,
                     session->state))
      sessions.push_back(std::move(*session));
  }
  return records::to_json(sessions);
}

Result<std::string> get_session_messages(const Call& call) {
  auto db = call.lock_db();
  auto messages = db->query_all(
      "SELECT id, session_id, direction, content, created_at FROM messages WHERE session_id = ?1"
      " ORDER BY created_at ASC",
      [](const db::Statement& row) -> Result<records::SessionMessage> {
        records::SessionMessage m;
        for (auto [column, out] : {std::pair{0, &m.id}, {1, &m.session_id}, {2, &m.direction},
                                   {3, &m.content}, {4, &m.created_at}}) {
          auto text = row.column_text(column);
          if (!text) return std::unexpected(text.error());
          *out = std::move(*text);
        }
        return m;
      },
      call.text("sessionId"));
  return written(messages);
}

Result<std::string> update_message(const Call& call) {
  const std::string_view content = trim_white_space(call.text("content"));
  if (content.empty()) return fail("Mesaj boş olamaz");
  return change_one(call, "UPDATE messages SET content = ?2 WHERE id = ?1", "Mesaj bulunamadı",
                    call.text("messageId"), content);
}

Result<std::string> delete_message(const Call& call) {
  return change_one(call, "DELETE FROM messages WHERE id = ?1", "Mesaj bulunamadı",
                    call.text("messageId"));
}

// The session's messages go with it; deliveries that name the session keep its id.
Result<std::string> delete_session(const Call& call) {
  return change_one(call, "DELETE FROM message_sessions WHERE id = ?1", "Konuşma bulunamadı",
                    call.text("sessionId"));
}

// The message is stored and the session touched under the lock; the e-mail (the studio's
// own message, no Auto-Submitted) or the WhatsApp message leaves after it is released.
Result<std::string> send_session_message(const Call& call) {
  const std::string content(trim_white_space(repair_utf8(call.text("content"))));
  if (content.empty()) return fail("Mesaj boş olamaz");
  const std::string& session_id = call.text("sessionId");
  std::string channel, sender;
  records::AppSettings settings;
  {
    auto db = call.lock_db();
    auto row = db->query_row(
        "SELECT channel, sender_id FROM message_sessions WHERE id = ?1",
        [](const db::Statement& r) -> Result<std::pair<std::string, std::string>> {
          auto c = r.column_text(0);
          if (!c) return std::unexpected(c.error());
          auto s = r.column_text(1);
          if (!s) return std::unexpected(s.error());
          return std::pair{std::move(*c), std::move(*s)};
        },
        session_id);
    if (!row) return fail("Konuşma bulunamadı");
    std::tie(channel, sender) = std::move(*row);
    settings = db::load_settings(*db);
  }
  {
    auto db = call.lock_db();
    auto stored = db::in_savepoint(*db, [&](db::Connection& conn) -> Result<int> {
      if (auto inserted = verification::insert_session_message(conn, session_id, "outbound", content, call.clock());
          !inserted)
        return std::unexpected(inserted.error());
      return conn.execute("UPDATE message_sessions SET updated_at = ?2 WHERE id = ?1", session_id,
                          now_rfc3339(call.clock()));
    });
    if (!stored) return std::unexpected(stored.error());
  }
  if (channel == "email") {
    if (auto sent = mail::send_reply_email(settings, sender, content, mail::MailOrigin::studio); !sent)
      return fail("Mesaj kaydedildi ancak e-posta gönderilemedi: " + sent.error().message);
  } else if (channel == "whatsapp") {
    if (auto sent = relay::send_whatsapp_message(settings, sender, content); !sent)
      return fail("Mesaj kaydedildi ancak WhatsApp mesajı gönderilemedi: " + sent.error().message);
  }
  return std::string(json_null);
}

Result<HandOff> process_inbound_message(const Call& call) {
  Job job = [state = call.state(), channel = call.text("channel"), sender = call.text("senderId"),
             content = call.text("content"), clock = &call.clock()]() -> JobResult {
    return written(verification::process_inbound_message(state, channel, sender, content, *clock));
  };
  return HandOff{std::move(job), {}};
}

}  // namespace velmora::commands
