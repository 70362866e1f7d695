/*
 * Keeps the session and message rows that the rest of the conversation handling builds on. A
 * sender is first brought to one normal form, and find_or_create_session then looks for a block in
 * force, next for an open session, and finally inserts a new one. States pass between the enum and
 * their stored text through a single table, while the SQL here spells some of those texts out
 * again. Errors go back to the caller, who also holds the lock and decides on any transaction.
 */
#include "verification/sessions.hpp"

#include <array>

#include "core/ids.hpp"
#include "core/utf8.hpp"
#include "text/phone.hpp"
#include "text/unicode.hpp"

namespace velmora::verification {

namespace {

// The position in this table is the numeric value of SessionState, and both conversions depend on
// it. A new or moved state must change here and in the enum together, or rows will be read as the
// wrong state.
constexpr std::array<std::string_view, 8> kStateTexts{
    "IDLE", "WEDDING_SEARCH", "WEDDING_CONFIRMED", "CONTACT_VERIFY",
    "OTP_PENDING", "VERIFIED", "DELIVERED", "BLOCKED"};

// The blocked session of the sender whose block lasts longest, when that block is
// still ahead of `now`. A `blocked_until` that is no time blocks nothing.
Result<std::optional<std::string>> holding_block(db::Connection& conn, std::string_view channel,
                                                 std::string_view sender, TimePoint now) {
  auto stmt = conn.prepare(
      "SELECT id, blocked_until FROM message_sessions"
      " WHERE channel = ?1 AND sender_id = ?2 AND state = 'BLOCKED'");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = stmt->bind_all(channel, sender); !bound) return std::unexpected(bound.error());
  std::optional<std::string> best;
  std::optional<TimePoint> best_until;
  for (;;) {
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto until_text = stmt->column_opt_text(1);
    // A missing or unreadable time is passed over, so one bad row does not hide a valid block in
    // another.
    if (!until_text || !*until_text) continue;
    const auto until = parse_rfc3339(**until_text);
    // Only a time strictly later than now counts, and only a strictly later one replaces the best
    // so far. At 10:00, rows ending at 09:50, 10:30 and 10:20 leave the one ending at 10:30; with
    // equal ends the row read first wins.
    if (!until || !(*until > now) || (best_until && !(*until > *best_until))) continue;
    auto id = stmt->column_text(0);
    if (!id) return std::unexpected(id.error());
    best = std::move(*id);
    best_until = until;
  }
  return best;
}

}  // namespace

std::string_view state_text(SessionState state) { return kStateTexts[static_cast<std::size_t>(state)]; }

SessionState parse_session_state(std::string_view text) {
  for (std::size_t i = 0; i < kStateTexts.size(); ++i)
    if (kStateTexts[i] == text) return static_cast<SessionState>(i);
  // Unknown text falls back to idle, so a misspelt state restarts the conversation and raises no
  // error.
  return SessionState::idle;
}

std::string normalize_sender(std::string_view channel, std::string_view sender) {
  const std::string repaired = repair_utf8(sender);
  if (channel == "whatsapp") return text::normalize_phone(repaired);
  // This view points into `repaired`, so the results below are returned as strings of their own.
  // On channels other than e-mail and WhatsApp the letter case is kept, and two spellings count as
  // two senders.
  const std::string_view trimmed = trim_white_space(repaired);
  if (channel == "email") return text::to_lower(trimmed);
  return std::string(trimmed);
}

Result<std::string> find_or_create_session(db::Connection& conn, std::string_view channel,
                                           std::string_view sender, const Clock& clock) {
  // Lookup and insert both use this normal form; with the raw sender, a differently written
  // address or number would miss its existing session and its block.
  const std::string sender_id = normalize_sender(channel, sender);
  // The block is checked first because the query below leaves BLOCKED sessions out; without this
  // step a blocked sender would simply get a new session. Once the block has run out, that session
  // is ignored and another is found or opened.
  auto blocked = holding_block(conn, channel, sender_id, clock.now());
  if (!blocked) return std::unexpected(blocked.error());
  if (*blocked) return std::move(**blocked);

  // The newest session is the one whose state was written or which was created last, since logging
  // a message does not move updated_at. A VERIFIED session is not reused, so the sender's next
  // message continues in another one.
  auto stmt = conn.prepare(
      "SELECT id FROM message_sessions WHERE channel = ?1 AND sender_id = ?2\n"
      "             AND state NOT IN ('DELIVERED', 'BLOCKED', 'VERIFIED')\n"
      "             ORDER BY updated_at DESC LIMIT 1");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = stmt->bind_all(channel, sender_id); !bound) return std::unexpected(bound.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (*row) return stmt->column_text(0);

  std::string id = new_uuid_v4();
  // One clock reading serves both columns, so a new session starts with equal creation and update
  // times.
  const std::string now = now_rfc3339(clock);
  auto inserted = conn.execute(
      "INSERT INTO message_sessions (id, channel, sender_id, state, created_at, updated_at)\n"
      "         VALUES (?1,?2,?3,'IDLE',?4,?5)",
      id, channel, sender_id, now, now);
  if (!inserted) return std::unexpected(inserted.error());
  return id;
}

Result<SessionStatus> get_session_state(db::Connection& conn, std::string_view session_id) {
  return conn.query_row(
      "SELECT state, wedding_id FROM message_sessions WHERE id = ?1",
      [](const db::Statement& row) -> Result<SessionStatus> {
        // A NULL or non-text state reads as IDLE, like any unknown text.
        auto state = row.column_opt_text(0);
        auto wedding = row.column_opt_text(1);
        // Unlike the state, a wedding id that cannot be read is an error, so the caller does not
        // mistake it for a session without a wedding.
        if (!wedding) return std::unexpected(wedding.error());
        const std::string stored = state && *state ? **state : std::string();
        return SessionStatus{parse_session_state(stored), std::move(*wedding)};
      },
      session_id);
}

Status set_session_state(db::Connection& conn, std::string_view session_id, SessionState state,
                         const std::optional<std::string>& wedding_id, const Clock& clock) {
  // COALESCE means this function can replace a wedding but not clear it: with W1 stored, passing
  // none keeps W1 and passing W2 stores W2.
  auto changed = conn.execute(
      "UPDATE message_sessions SET state = ?2, wedding_id = COALESCE(?3, wedding_id), updated_at = ?4\n"
      "         WHERE id = ?1",
      session_id, state_text(state), wedding_id, now_rfc3339(clock));
  if (!changed) return std::unexpected(changed.error());
  return {};
}

Status insert_session_message(db::Connection& conn, std::string_view session_id, std::string_view direction,
                              std::string_view content, const Clock& clock) {
  // send_pending and send_to are not set here, which is why store_session_reply inserts its
  // outbound rows with a statement of its own.
  auto inserted = conn.execute(
      "INSERT INTO messages (id, session_id, direction, content, created_at) VALUES (?1,?2,?3,?4,?5)",
      new_uuid_v4(), session_id, direction, repair_utf8(content), now_rfc3339(clock));
  if (!inserted) return std::unexpected(inserted.error());
  return {};
}

}  // namespace velmora::verification
