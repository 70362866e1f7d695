/*
 * Keeps the assistant's threads, messages, memory and active-thread setting in the database.
 * Public operations go through `locked`, which takes the lock and runs the migration before the
 * actual work; helpers that take a connection are for use inside such a section. Changes that span
 * several statements run in a savepoint, so they take effect together or not at all. Inserts also
 * prune the oldest rows, and titles are derived from message text by the pure functions at the
 * end.
 */
#include "ai/store.hpp"

#include <fmt/format.h>

#include "core/ids.hpp"
#include "db/db_handle.hpp"
#include "db/settings.hpp"
#include "text/unicode.hpp"

namespace velmora::ai {

namespace {

// Read by read_active_thread_id and written by write_active. An empty value means that no thread
// is active; the setting is blanked, not deleted.
constexpr std::string_view kActiveKey = "assistant_active_thread_id";
constexpr std::size_t kThreadsKept = 100;
constexpr std::size_t kMessagesKept = 200;
constexpr std::size_t kMemoryKept = 500;

// Runs `work(conn)` under the lock, after the threads are brought up to date.
template <class Work>
auto locked(const AppState& state, Work&& work) -> std::invoke_result_t<Work&, db::Connection&> {
  // The lock lasts until `work` has returned, so `work` must not call an operation that takes
  // AppState, which would lock again; it uses the helpers that take a connection. A failed
  // migration ends the operation before `work` runs.
  auto db = state.db->lock();
  if (auto migrated = migrate_assistant_threads(*db); !migrated) return std::unexpected(migrated.error());
  return work(*db);
}

// The first column of every row of `sql`; reading ends at the first failing step.
template <class... Args>
Result<std::vector<std::string>> read_texts(db::Connection& conn, std::string_view sql, const Args&... args) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = stmt->bind_all(args...); !bound) return std::unexpected(bound.error());
  std::vector<std::string> out;
  for (;;) {
    auto more = stmt->step();
    if (!more || !*more) break;
    // A row whose first column yields no text is left out.
    if (auto value = stmt->column_text(0)) out.push_back(std::move(*value));
  }
  return out;
}

// The title a thread takes from its messages: the first user message, else the first.
std::string title_from_messages(db::Connection& conn, std::string_view id) {
  // The queries are tried in order, and one that fails or finds nothing leads to the next. The
  // result may still be the default title, for example when the chosen message starts with a
  // report marker.
  for (std::string_view sql :
       {"SELECT content FROM assistant_messages\n             WHERE thread_id = ?1 AND role = 'user'\n"
        "             ORDER BY created_at ASC, rowid ASC\n             LIMIT 1",
        "SELECT content FROM assistant_messages\n         WHERE thread_id = ?1\n"
        "         ORDER BY created_at ASC, rowid ASC\n         LIMIT 1"}) {
    auto texts = read_texts(conn, sql, id);
    if (texts && !texts->empty()) return message_title(texts->front());
  }
  return std::string(kDefaultThreadTitle);
}

Status write_active(db::Connection& conn, std::string_view value) {
  return db::set_setting(conn, kActiveKey, value);
}

// Drops the number that execute returns and passes on just success or the error.
Status ok_of(const Result<int>& r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

Status insert_thread(db::Connection& conn, std::string_view id, std::string_view title, std::string_view now) {
  return ok_of(conn.execute("INSERT INTO assistant_threads (id, title, created_at, updated_at)\n"
                            "         VALUES (?1, ?2, ?3, ?4)",
                            id, title, now, now));
}

}  // namespace

// Runs before each locked operation, so it has to be repeatable: once moved, the messages carry a
// thread id and are not counted again.
Status migrate_assistant_threads(db::Connection& conn, const Clock& clock) {
  auto orphans = conn.query_row(
      "SELECT COUNT(*) FROM assistant_messages\n             WHERE thread_id IS NULL OR thread_id = ''",
      [](const db::Statement& s) { return s.column_i64(0); });
  if (orphans && *orphans > 0) {
    // In one savepoint: a failure part way leaves no thread without its messages, and the
    // next operation moves them anew.
    const std::string id = new_uuid_v4();
    const std::string now = now_rfc3339(clock);
    auto moved = db::in_savepoint(conn, [&](db::Connection& c) -> Status {
      if (auto r = insert_thread(c, id, kDefaultThreadTitle, now); !r) return r;
      if (auto r = c.execute("UPDATE assistant_messages\n         SET thread_id = ?1\n"
                             "         WHERE thread_id IS NULL OR thread_id = ''",
                             id);
          !r)
        return std::unexpected(r.error());
      // Must follow the UPDATE above, because the title is read from the messages that now carry
      // the new thread id.
      return ok_of(c.execute("UPDATE assistant_threads SET title = ?1 WHERE id = ?2", title_from_messages(c, id), id));
    });
    if (!moved) return moved;
  }
  // The ids are collected before the loop, so no SELECT is still open on the table while its
  // titles are updated.
  auto ids = read_texts(conn, "SELECT id FROM assistant_threads\n         WHERE title IN ('Önceki sohbet', 'Yeni sohbet')");
  if (!ids) return std::unexpected(ids.error());
  for (const std::string& id : *ids) {
    const std::string title = title_from_messages(conn, id);
    // No usable text yet: the thread keeps its present title and is looked at again on the next
    // operation. The update below leaves updated_at alone, so gaining a title does not move a
    // thread up the list.
    if (title == kDefaultThreadTitle) continue;
    if (auto r = conn.execute("UPDATE assistant_threads SET title = ?1 WHERE id = ?2", title, id); !r)
      return std::unexpected(r.error());
  }
  return {};
}

Result<bool> assistant_thread_exists(db::Connection& conn, std::string_view id) {
  auto count = conn.query_row("SELECT COUNT(*) FROM assistant_threads WHERE id = ?1",
                              [](const db::Statement& s) { return s.column_i64(0); }, id);
  if (!count) return std::unexpected(count.error());
  return *count > 0;
}

// Returns the stored value as it is: it may be empty or name a thread that is gone.
// get_active_assistant_thread_id does those checks, while delete_assistant_thread needs just the
// raw value to compare.
Result<std::optional<std::string>> read_active_thread_id(db::Connection& conn) {
  auto stmt = conn.prepare("SELECT value FROM settings WHERE key = ?1");
  if (!stmt) return std::unexpected(stmt.error());
  if (!stmt->bind(1, kActiveKey)) return std::optional<std::string>{};
  auto more = stmt->step();
  if (!more || !*more) return std::optional<std::string>{};
  auto value = stmt->column_text(0);
  if (!value) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(*value));
}

Result<std::vector<records::AssistantThread>> list_assistant_threads(const AppState& state, std::size_t limit) {
  return locked(state, [&](db::Connection& conn) -> Result<std::vector<records::AssistantThread>> {
    // Most recently updated first; rowid settles equal timestamps, so the order is stable. The
    // count is a subquery, which also gives threads without messages a row, with 0.
    auto stmt = conn.prepare(
        "SELECT t.id, t.title, t.created_at, t.updated_at,\n"
        "                (SELECT COUNT(*) FROM assistant_messages m WHERE m.thread_id = t.id) AS message_count\n"
        "         FROM assistant_threads t\n         ORDER BY t.updated_at DESC, t.rowid DESC\n         LIMIT ?1");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = stmt->bind(1, static_cast<std::int64_t>(limit)); !bound) return std::unexpected(bound.error());
    std::vector<records::AssistantThread> threads;
    for (;;) {
      auto more = stmt->step();
      if (!more) return std::unexpected(more.error());
      if (!*more) return threads;
      auto id = stmt->column_text(0);
      auto title = stmt->column_text(1);
      auto created = stmt->column_text(2);
      auto updated = stmt->column_text(3);
      auto count = stmt->column_i64(4);
      // An incomplete row is skipped and does not fail the list; the sign is checked because the
      // count is cast to unsigned below.
      if (!id || !title || !created || !updated || !count || *count < 0) continue;
      threads.push_back({std::move(*id), std::move(*title), std::move(*created), std::move(*updated),
                         static_cast<std::uint64_t>(*count)});
    }
  });
}

// A blank title becomes the default one, which the migration later replaces with a title from the
// messages. Insertion and pruning share a savepoint, so a failed prune also takes back the new
// thread.
Result<records::AssistantThread> create_assistant_thread(const AppState& state, std::string_view title,
                                                         const Clock& clock) {
  const std::string id = new_uuid_v4();
  const std::string now = now_rfc3339(clock);
  const std::string_view trimmed = text::trim(title);
  const std::string chosen = trimmed.empty() ? std::string(kDefaultThreadTitle) : thread_title_from_text(trimmed);
  auto stored = locked(state, [&](db::Connection& conn) -> Status {
    return db::in_savepoint(conn, [&](db::Connection& c) -> Status {
      if (auto r = insert_thread(c, id, chosen, now); !r) return r;
      // Runs after the insert so that the new thread counts towards the limit: with 100 threads
      // stored, the insert makes 101 and the least recently updated one goes.
      if (auto r = c.execute("DELETE FROM assistant_threads\n         WHERE id NOT IN (\n"
                             "           SELECT id FROM assistant_threads\n"
                             "           ORDER BY updated_at DESC, rowid DESC\n           LIMIT 100\n         )");
          !r)
        return std::unexpected(r.error());
      // The messages of pruned threads go with them; rows from before threads stay for
      // the migration.
      return ok_of(c.execute("DELETE FROM assistant_messages WHERE thread_id IS NOT NULL AND thread_id <> ''"
                             " AND thread_id NOT IN (SELECT id FROM assistant_threads)"));
    });
  });
  if (!stored) return std::unexpected(stored.error());
  // Outside the section above, because activate_assistant_thread takes the lock itself.
  if (auto activated = activate_assistant_thread(state, id); !activated) return std::unexpected(activated.error());
  return records::AssistantThread{id, chosen, now, now, 0};
}

// An unknown id deletes nothing and still succeeds. The active setting is blanked in the same
// savepoint, so it does not go on naming the deleted thread.
Status delete_assistant_thread(const AppState& state, std::string_view id) {
  return locked(state, [&](db::Connection& conn) -> Status {
    return db::in_savepoint(conn, [&](db::Connection& c) -> Status {
      if (auto r = c.execute("DELETE FROM assistant_messages WHERE thread_id = ?1", id); !r)
        return std::unexpected(r.error());
      if (auto r = c.execute("DELETE FROM assistant_threads WHERE id = ?1", id); !r)
        return std::unexpected(r.error());
      auto active = read_active_thread_id(c);
      if (!active) return std::unexpected(active.error());
      if (*active && **active == id) return write_active(c, "");
      return {};
    });
  });
}

// Empties threads and messages and blanks the active setting; the past exchanges in
// assistant_memory stay.
Status clear_all_assistant_threads(const AppState& state) {
  return locked(state, [&](db::Connection& conn) -> Status {
    return db::in_savepoint(conn, [&](db::Connection& c) -> Status {
      if (auto r = c.execute("DELETE FROM assistant_messages"); !r) return std::unexpected(r.error());
      if (auto r = c.execute("DELETE FROM assistant_threads"); !r) return std::unexpected(r.error());
      return write_active(c, "");
    });
  });
}

Result<std::vector<HistoryEntry>> load_thread_history(const AppState& state, std::string_view id,
                                                      std::size_t limit) {
  return locked(state, [&](db::Connection& conn) -> Result<std::vector<HistoryEntry>> {
    // The inner query takes the newest rows, the outer one puts them back in reading order: of
    // messages 1 to 10 with limit 6 it picks 10 down to 5 and returns 5 up to 10. rowid is passed
    // out as r because the outer query needs it to order equal timestamps.
    auto stmt = conn.prepare(
        "SELECT role, content FROM (\n"
        "  SELECT role, content, created_at, rowid AS r FROM assistant_messages\n"
        "  WHERE thread_id = ?1 ORDER BY created_at DESC, rowid DESC LIMIT ?2\n"
        ") ORDER BY created_at ASC, r ASC");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = stmt->bind_all(id, static_cast<std::int64_t>(limit)); !bound)
      return std::unexpected(bound.error());
    std::vector<HistoryEntry> history;
    for (;;) {
      auto more = stmt->step();
      if (!more) return std::unexpected(more.error());
      if (!*more) return history;
      auto role = stmt->column_text(0);
      auto content = stmt->column_text(1);
      if (role && content) history.emplace_back(std::move(*role), std::move(*content));
    }
  });
}

Status append_assistant_message(const AppState& state, std::string_view id, std::string_view role,
                                std::string_view content, const Clock& clock) {
  return locked(state, [&](db::Connection& conn) -> Status {
    // Checked in the same lock section as the insert, so the thread cannot be deleted in between
    // through this store.
    auto exists = assistant_thread_exists(conn, id);
    if (!exists) return std::unexpected(exists.error());
    if (!*exists) return fail(std::string(kThreadNotFound));
    const std::string now = now_rfc3339(clock);
    return db::in_savepoint(conn, [&](db::Connection& c) -> Status {
      if (auto r = c.execute("INSERT INTO assistant_messages (id, thread_id, role, content, created_at)\n"
                             "         VALUES (?1, ?2, ?3, ?4, ?5)",
                             new_uuid_v4(), id, role, content, now);
          !r)
        return std::unexpected(r.error());
      // Moves the thread to the front of list_assistant_threads and away from the pruning in
      // create_assistant_thread.
      if (auto r = c.execute("UPDATE assistant_threads SET updated_at = ?1 WHERE id = ?2", now, id); !r)
        return std::unexpected(r.error());
      // Keeps the newest 200 messages of this thread, the one just added included; other threads
      // are not touched.
      return ok_of(c.execute("DELETE FROM assistant_messages\n         WHERE thread_id = ?1\n"
                             "           AND id NOT IN (\n             SELECT id FROM assistant_messages\n"
                             "             WHERE thread_id = ?1\n"
                             "             ORDER BY created_at DESC, rowid DESC\n             LIMIT 200\n           )",
                             id));
    });
  });
}

// Has to be called before the first message is appended, since a thread that already has messages
// is left alone. For an empty thread the present title is replaced, even one given at creation. An
// unknown id counts 0 messages, updates no row and succeeds.
Status auto_title_thread(const AppState& state, std::string_view id, std::string_view user_text,
                         const Clock& clock) {
  auto count = locked(state, [&](db::Connection& conn) {
    return conn.query_row("SELECT COUNT(*) FROM assistant_messages WHERE thread_id = ?1",
                          [](const db::Statement& s) { return s.column_i64(0); }, id);
  });
  if (!count) return std::unexpected(count.error());
  if (*count > 0) return {};
  const std::string title = message_title(user_text);
  return locked(state, [&](db::Connection& conn) {
    return ok_of(conn.execute("UPDATE assistant_threads SET title = ?1, updated_at = ?2 WHERE id = ?3", title,
                              now_rfc3339(clock), id));
  });
}

// Can write although it reads: a stored id whose thread no longer exists is blanked, and the
// caller gets no id, just as when none was set.
Result<std::optional<std::string>> get_active_assistant_thread_id(const AppState& state) {
  return locked(state, [&](db::Connection& conn) -> Result<std::optional<std::string>> {
    auto active = read_active_thread_id(conn);
    if (!active) return std::unexpected(active.error());
    if (!*active || text::is_blank(**active)) return std::optional<std::string>{};
    auto exists = assistant_thread_exists(conn, **active);
    if (!exists) return std::unexpected(exists.error());
    if (*exists) return *active;
    if (auto cleared = write_active(conn, ""); !cleared) return std::unexpected(cleared.error());
    return std::optional<std::string>{};
  });
}

Status activate_assistant_thread(const AppState& state, std::string_view id) {
  return locked(state, [&](db::Connection& conn) -> Status {
    auto exists = assistant_thread_exists(conn, id);
    if (!exists) return std::unexpected(exists.error());
    if (!*exists) return fail(std::string(kThreadNotFound));
    return write_active(conn, id);
  });
}

// Tries the active thread, then the most recently updated one, then a new one. In each case the
// returned thread is also the active one, as create_assistant_thread activates what it makes.
Result<std::string> get_or_create_active_thread(const AppState& state, const Clock& clock) {
  auto active = get_active_assistant_thread_id(state);
  if (!active) return std::unexpected(active.error());
  if (*active) {
    // The lock was released after the lookup above, so the thread may have been deleted since; it
    // is checked again before its id is returned.
    auto exists = locked(state, [&](db::Connection& conn) { return assistant_thread_exists(conn, **active); });
    if (!exists) return std::unexpected(exists.error());
    if (*exists) return **active;
  }
  auto newest = list_assistant_threads(state, 1);
  if (!newest) return std::unexpected(newest.error());
  if (!newest->empty()) {
    const std::string id = newest->front().id;
    if (auto activated = activate_assistant_thread(state, id); !activated) return std::unexpected(activated.error());
    return id;
  }
  auto created = create_assistant_thread(state, kDefaultThreadTitle, clock);
  if (!created) return std::unexpected(created.error());
  return created->id;
}

// Question and answer are stored trimmed, with keywords taken from the question alone. Insert and
// prune share a savepoint, and the newest 500 exchanges remain.
Status remember_assistant_exchange(const AppState& state, std::string_view question, std::string_view answer,
                                   const Clock& clock) {
  const std::string keywords = extract_memory_keywords(question);
  const std::string id = new_uuid_v4();
  const std::string now = now_rfc3339(clock);
  return locked(state, [&](db::Connection& conn) -> Status {
    return db::in_savepoint(conn, [&](db::Connection& c) -> Status {
      if (auto r = c.execute("INSERT INTO assistant_memory (id, question, answer, keywords, created_at)\n"
                             "         VALUES (?1, ?2, ?3, ?4, ?5)",
                             id, text::trim(question), text::trim(answer), keywords, now);
          !r)
        return std::unexpected(r.error());
      return ok_of(c.execute("DELETE FROM assistant_memory WHERE id NOT IN (\n"
                             "            SELECT id FROM assistant_memory ORDER BY created_at DESC, rowid DESC LIMIT 500\n"
                             "         )"));
    });
  });
}

// Runs of whitespace collapse to one space, then length is counted in code points, so a two-byte
// letter such as "ş" counts once and is not split. Up to 48 code points stay whole; with 49 or
// more, the first 48 are kept and "…" is added. Text without words gives the default title.
std::string thread_title_from_text(std::string_view text) {
  std::string joined;
  for (std::string_view word : text::words(text)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  std::size_t pos = 0, count = 0, cut = 0;
  while (pos < joined.size()) {
    (void)text::next_code_point(joined, pos);
    // `pos` already stands behind the 48th code point here, so `cut` is the byte length to keep.
    if (++count == 48) cut = pos;
  }
  if (count >= 49) return joined.substr(0, cut) + "…";
  if (!joined.empty()) return joined;
  return std::string(kDefaultThreadTitle);
}

// Uses the first line only, and drops a report marker with everything after it: "Rapor [[PDF:x]]
// hazır" becomes "Rapor". If nothing is left, as with an empty first line, the result is the
// default title.
std::string message_title(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.size() < text.size() && line.ends_with('\r')) line.remove_suffix(1);
  line = text::trim(line);
  line = line.substr(0, line.find("[[PDF:"));
  line = line.substr(0, line.find("[[EXCEL:"));
  return thread_title_from_text(text::trim(line));
}

// Splits the lower-cased text at each character that is not alphanumeric and keeps the first 12
// pieces of at least 3 bytes, in order and with repeats. "Kaç teslimat, 2 mi?" gives "kaç
// teslimat": "2" and "mi" are too short.
std::string extract_memory_keywords(std::string_view text) {
  const std::string lower = text::to_lower(text);
  std::vector<std::string> kept;
  std::string piece;
  auto flush = [&] {
    if (piece.size() >= 3 && kept.size() < 12) kept.push_back(piece);
    piece.clear();
  };
  for (std::size_t pos = 0; pos < lower.size();) {
    const std::size_t start = pos;
    const char32_t c = text::next_code_point(lower, pos);
    // Copies all bytes of the code point, so letters outside ASCII stay intact.
    if (text::is_alphanumeric(c)) piece.append(lower, start, pos - start);
    else flush();
  }
  // The last word has no separator after it to trigger this inside the loop.
  flush();
  std::string out;
  for (const std::string& k : kept) out += (out.empty() ? "" : " ") + k;
  return out;
}

// Tests presence, not content: an empty string still counts as a name.
std::string couple_label_or_dash(const std::optional<std::string>& bride, const std::optional<std::string>& groom) {
  if (bride && groom) return fmt::format("{} & {}", *bride, *groom);
  if (bride) return *bride;
  if (groom) return *groom;
  return "—";
}

}  // namespace velmora::ai
