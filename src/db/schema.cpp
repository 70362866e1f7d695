#include <fmt/format.h>

#include <string>
#include <string_view>

#include "db/database.hpp"

namespace velmora::db {
namespace {

constexpr std::string_view kCreationBatch1 = R"(
    CREATE TABLE IF NOT EXISTS weddings (
        id TEXT PRIMARY KEY,
        date TEXT NOT NULL,
        time TEXT,
        venue TEXT NOT NULL,
        bride_name TEXT,
        groom_name TEXT,
        email_primary TEXT NOT NULL,
        phone_primary TEXT NOT NULL,
        email_secondary TEXT,
        phone_secondary TEXT,
        status TEXT DEFAULT 'pending',
        created_at TEXT,
        updated_at TEXT
    );

    CREATE TABLE IF NOT EXISTS wedding_folders (
        id TEXT PRIMARY KEY,
        wedding_id TEXT NOT NULL REFERENCES weddings(id) ON DELETE CASCADE,
        path TEXT NOT NULL,
        label TEXT,
        last_scan TEXT,
        accessible INTEGER DEFAULT 1
    );

    CREATE TABLE IF NOT EXISTS file_index (
        id TEXT PRIMARY KEY,
        wedding_id TEXT NOT NULL REFERENCES weddings(id) ON DELETE CASCADE,
        full_path TEXT NOT NULL UNIQUE,
        filename TEXT,
        extension TEXT,
        size_bytes INTEGER,
        file_type TEXT,
        indexed_at TEXT
    );

    CREATE TABLE IF NOT EXISTS message_sessions (
        id TEXT PRIMARY KEY,
        channel TEXT NOT NULL,
        sender_id TEXT NOT NULL,
        wedding_id TEXT REFERENCES weddings(id),
        state TEXT DEFAULT 'IDLE',
        otp_hash TEXT,
        otp_expires TEXT,
        attempt_count INTEGER DEFAULT 0,
        blocked_until TEXT,
        created_at TEXT,
        updated_at TEXT
    );

    CREATE TABLE IF NOT EXISTS messages (
        id TEXT PRIMARY KEY,
        session_id TEXT NOT NULL REFERENCES message_sessions(id) ON DELETE CASCADE,
        direction TEXT NOT NULL,
        content TEXT,
        created_at TEXT
    );

    CREATE TABLE IF NOT EXISTS deliveries (
        id TEXT PRIMARY KEY,
        wedding_id TEXT NOT NULL REFERENCES weddings(id),
        session_id TEXT,
        channel TEXT,
        file_count INTEGER,
        zip_size INTEGER,
        zip_path TEXT,
        link_url TEXT,
        status TEXT DEFAULT 'queued',
        error_msg TEXT,
        created_at TEXT,
        completed_at TEXT
    );

    CREATE TABLE IF NOT EXISTS watched_roots (
        id TEXT PRIMARY KEY,
        path TEXT NOT NULL UNIQUE,
        added_at TEXT
    );

    CREATE TABLE IF NOT EXISTS settings (
        key TEXT PRIMARY KEY,
        value TEXT NOT NULL
    );

    CREATE INDEX IF NOT EXISTS idx_weddings_date ON weddings(date);
    CREATE INDEX IF NOT EXISTS idx_weddings_venue ON weddings(venue);
    CREATE INDEX IF NOT EXISTS idx_file_index_wedding ON file_index(wedding_id);
    CREATE INDEX IF NOT EXISTS idx_message_sessions_sender ON message_sessions(sender_id);
    CREATE INDEX IF NOT EXISTS idx_deliveries_wedding ON deliveries(wedding_id);

    CREATE TABLE IF NOT EXISTS processed_mail_ids (
        message_id TEXT PRIMARY KEY,
        processed_at TEXT
    );
)";

constexpr std::string_view kMigrations1[] = {
    "ALTER TABLE deliveries ADD COLUMN download_filename TEXT",
    "ALTER TABLE weddings ADD COLUMN hall TEXT",
    "ALTER TABLE deliveries ADD COLUMN downloaded_at TEXT",
    "ALTER TABLE deliveries ADD COLUMN download_count INTEGER DEFAULT 0",
    "ALTER TABLE deliveries ADD COLUMN link_expires_at TEXT",
    "ALTER TABLE deliveries ADD COLUMN reminder_sent_at TEXT",
};

constexpr std::string_view kCreationBatch2 = R"(
    CREATE TABLE IF NOT EXISTS activity_log (
        id TEXT PRIMARY KEY,
        wedding_id TEXT REFERENCES weddings(id) ON DELETE SET NULL,
        delivery_id TEXT,
        event_type TEXT NOT NULL,
        message TEXT NOT NULL,
        created_at TEXT NOT NULL
    );
    CREATE INDEX IF NOT EXISTS idx_activity_log_created ON activity_log(created_at DESC);

    CREATE TABLE IF NOT EXISTS audit_log (
        id TEXT PRIMARY KEY,
        actor TEXT NOT NULL DEFAULT 'photographer',
        action TEXT NOT NULL,
        wedding_id TEXT,
        resource_id TEXT,
        details TEXT NOT NULL,
        created_at TEXT NOT NULL
    );
    CREATE INDEX IF NOT EXISTS idx_audit_log_created ON audit_log(created_at DESC);

    CREATE TABLE IF NOT EXISTS assistant_messages (
        id TEXT PRIMARY KEY,
        role TEXT NOT NULL,
        content TEXT NOT NULL,
        created_at TEXT NOT NULL
    );
    CREATE INDEX IF NOT EXISTS idx_assistant_messages_created ON assistant_messages(created_at);

    CREATE TABLE IF NOT EXISTS assistant_memory (
        id TEXT PRIMARY KEY,
        question TEXT NOT NULL,
        answer TEXT NOT NULL,
        keywords TEXT NOT NULL,
        created_at TEXT NOT NULL
    );
    CREATE INDEX IF NOT EXISTS idx_assistant_memory_created ON assistant_memory(created_at DESC);

    CREATE TABLE IF NOT EXISTS assistant_threads (
        id TEXT PRIMARY KEY,
        title TEXT NOT NULL,
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL
    );
    CREATE INDEX IF NOT EXISTS idx_assistant_threads_updated ON assistant_threads(updated_at DESC);
)";

constexpr std::string_view kMigrations2[] = {
    "ALTER TABLE assistant_messages ADD COLUMN thread_id TEXT",
    "ALTER TABLE deliveries ADD COLUMN selected_file_ids TEXT",
    "ALTER TABLE deliveries ADD COLUMN email_sent_at TEXT",
    "ALTER TABLE deliveries ADD COLUMN email_error TEXT",
    "ALTER TABLE deliveries ADD COLUMN packaging TEXT DEFAULT 'zip'",
    // 'import' for folders the automatic import attached; NULL (older rows) and 'manual'
    // for folders attached by hand, which the clean-up of detached folders never removes.
    "ALTER TABLE wedding_folders ADD COLUMN origin TEXT",
};

// What an answer still waits for across a crash: an outbound message whose send has not
// returned (send_pending 'reply', 'code' or 'delivery': sent at once, after the code
// e-mail, after the delivery e-mail; NULL when nothing is left to do, as in every older
// row) with the recipient as the customer wrote from, and a delivery e-mail on its way.
constexpr std::string_view kMigrations3[] = {
    "ALTER TABLE messages ADD COLUMN send_pending TEXT",
    "ALTER TABLE messages ADD COLUMN send_to TEXT",
    "ALTER TABLE deliveries ADD COLUMN email_sending_at TEXT",
};

// The code e-mails sent for a wedding at the request of somebody who is not one of its
// contacts, kept for an hour to bound them; and the start-up's look for unsent answers.
constexpr std::string_view kCreationBatch3 = R"(
    CREATE TABLE IF NOT EXISTS stranger_code_mails (
        id TEXT PRIMARY KEY,
        wedding_id TEXT NOT NULL,
        session_id TEXT,
        sent_at TEXT NOT NULL
    );
    CREATE INDEX IF NOT EXISTS idx_stranger_code_mails_wedding ON stranger_code_mails(wedding_id, sent_at);
    CREATE INDEX IF NOT EXISTS idx_messages_send_pending ON messages(send_pending) WHERE send_pending IS NOT NULL;
)";

// Lookups by the foreign keys that deleting a wedding or a session follows; without them
// each such delete scans the whole child table.
constexpr std::string_view kForeignKeyIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_wedding_folders_wedding ON wedding_folders(wedding_id)",
    // Folders by path: the import's lookups and the folders nested inside a wedding's own.
    "CREATE INDEX IF NOT EXISTS idx_wedding_folders_path ON wedding_folders(path)",
    "CREATE INDEX IF NOT EXISTS idx_message_sessions_wedding ON message_sessions(wedding_id)",
    "CREATE INDEX IF NOT EXISTS idx_messages_session ON messages(session_id)",
    "CREATE INDEX IF NOT EXISTS idx_activity_log_wedding ON activity_log(wedding_id)",
    // A thread's messages in their order, as the assistant reads and deletes them.
    "CREATE INDEX IF NOT EXISTS idx_assistant_messages_thread ON assistant_messages(thread_id, created_at)",
};

// Each wedding's file figures (files, photos, videos, bytes), kept by triggers on every
// change of the file index, so that the wedding list reads 5,000 small rows instead of
// grouping millions of index rows. Made once, from the index as it stands, when a file has
// no such table yet (a covering index idx_file_index_figures such a file may hold is
// dropped: the table answers its reads). A new wedding's row is added
// by a plain check rather than OR IGNORE: a trigger's own conflict clause gives way to
// that of the statement that fired it.
// The statement that takes one row out of (`row` "OLD", sign "-") or puts one into
// (`row` "NEW", sign "+") its wedding's figures. Every wedding has its row from the start,
// so that a file's insert costs one update of a small table and nothing more.
std::string figures_change(std::string_view row, char sign) {
  return fmt::format(
      "UPDATE file_index_figures SET file_count = file_count {1} 1,\n"
      "    photo_count = photo_count {1} ({0}.file_type IS 'photo'),\n"
      "    video_count = video_count {1} ({0}.file_type IS 'video'),\n"
      "    total_size_bytes = total_size_bytes {1} COALESCE({0}.size_bytes, 0)\n"
      "WHERE wedding_id = {0}.wedding_id;\n",
      row, sign);
}

std::string file_figures_sql() {
  return fmt::format(
      R"(CREATE TABLE file_index_figures (
    wedding_id TEXT PRIMARY KEY,
    file_count INTEGER NOT NULL DEFAULT 0,
    photo_count INTEGER NOT NULL DEFAULT 0,
    video_count INTEGER NOT NULL DEFAULT 0,
    total_size_bytes INTEGER NOT NULL DEFAULT 0
) WITHOUT ROWID;
INSERT INTO file_index_figures (wedding_id, file_count, photo_count, video_count, total_size_bytes)
    SELECT w.id, COALESCE(f.n, 0), COALESCE(f.photos, 0), COALESCE(f.videos, 0), COALESCE(f.bytes, 0)
    FROM weddings w LEFT JOIN (
        SELECT wedding_id, COUNT(*) AS n, SUM(file_type IS 'photo') AS photos, SUM(file_type IS 'video') AS videos,
               SUM(size_bytes) AS bytes
        FROM file_index GROUP BY wedding_id) f ON f.wedding_id = w.id;
CREATE TRIGGER IF NOT EXISTS file_index_figures_wedding_insert AFTER INSERT ON weddings BEGIN
    INSERT INTO file_index_figures (wedding_id) SELECT NEW.id
        WHERE NOT EXISTS (SELECT 1 FROM file_index_figures WHERE wedding_id = NEW.id);
END;
CREATE TRIGGER IF NOT EXISTS file_index_figures_wedding_delete AFTER DELETE ON weddings BEGIN
    DELETE FROM file_index_figures WHERE wedding_id = OLD.id;
END;
CREATE TRIGGER IF NOT EXISTS file_index_figures_insert AFTER INSERT ON file_index BEGIN
{0}END;
CREATE TRIGGER IF NOT EXISTS file_index_figures_delete AFTER DELETE ON file_index BEGIN
{1}END;
CREATE TRIGGER IF NOT EXISTS file_index_figures_update AFTER UPDATE OF wedding_id, file_type, size_bytes ON file_index
WHEN OLD.wedding_id IS NOT NEW.wedding_id OR OLD.file_type IS NOT NEW.file_type OR OLD.size_bytes IS NOT NEW.size_bytes
BEGIN
{1}{0}END;
DROP INDEX IF EXISTS idx_file_index_figures;
)",
      figures_change("NEW", '+'), figures_change("OLD", '-'));
}

Status create_file_figures(Connection& conn) {
  auto present = conn.query_row(
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'file_index_figures'",
      [](const Statement& s) { return s.column_i64(0); });
  if (!present) return std::unexpected(present.error());
  if (*present != 0) return {};
  return in_savepoint(conn, [](Connection& c) { return c.execute_batch(file_figures_sql()); });
}

// The mail filter's lookups of a sender, by the same folded forms its statements compare
// (each fetched mail asks them under the lock; without these every mail scans the
// weddings and the sessions).
constexpr std::string_view kMailLookupIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_weddings_email_primary_folded ON weddings(lower(trim(email_primary)))",
    "CREATE INDEX IF NOT EXISTS idx_weddings_email_secondary_folded"
    " ON weddings(lower(trim(COALESCE(email_secondary, ''))))",
    "CREATE INDEX IF NOT EXISTS idx_message_sessions_sender_folded"
    " ON message_sessions(channel, lower(trim(sender_id)), updated_at)",
};

// Statements whose failure is expected (a column that is already there) and ignored.
template <std::size_t N>
void run_ignoring_failures(Connection& conn, const std::string_view (&statements)[N]) {
  for (std::string_view sql : statements) (void)conn.execute_batch(sql);
}

}  // namespace

Status create_schema(Connection& conn) {
  if (auto ok = conn.execute_batch(kCreationBatch1); !ok) return ok;
  run_ignoring_failures(conn, kMigrations1);
  if (auto ok = conn.execute_batch(kCreationBatch2); !ok) return ok;
  run_ignoring_failures(conn, kMigrations2);
  run_ignoring_failures(conn, kMigrations3);
  if (auto ok = conn.execute_batch(kCreationBatch3); !ok) return ok;
  run_ignoring_failures(conn, kForeignKeyIndexes);
  run_ignoring_failures(conn, kMailLookupIndexes);
  return create_file_figures(conn);
}

}  // namespace velmora::db
