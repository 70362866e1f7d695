#include "commands/session_commands.hpp"

#include "commands/dashboard.hpp"
#include "commands/json_out.hpp"
#include "core/utf8.hpp"
#include "mail/filter.hpp"
#include "records/json.hpp"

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

}  // namespace velmora::commands
