#include "wedding/repository.hpp"

#include <algorithm>

#include "core/ids.hpp"
#include "text/phone.hpp"
#include "wedding/columns.hpp"
#include "wedding/folders.hpp"

namespace velmora::wedding {
namespace {

using text::normalize_phone;

constexpr std::string_view kWeddingColumns =
    "SELECT w.id, w.date, w.time, w.venue, w.hall, w.bride_name, w.groom_name,\n"
    "       w.email_primary, w.phone_primary, w.email_secondary, w.phone_secondary,\n"
    "       w.status, w.created_at, w.updated_at";

// The figures the file index's triggers keep per wedding (a wedding without files has
// no row there, or one of zeros).
constexpr std::string_view kFigures =
    ",\n"
    "       COALESCE(f.file_count, 0), COALESCE(f.photo_count, 0), COALESCE(f.video_count, 0),\n"
    "       COALESCE(f.total_size_bytes, 0)\n"
    "FROM weddings w\n"
    "LEFT JOIN file_index_figures f ON f.wedding_id = w.id";

// Weddings of one date are listed in id order, so that every read of the register, with
// or without the figures, lists them alike.
constexpr std::string_view kNewestFirst = "\nORDER BY w.date DESC, w.id";

std::string sql(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

const std::string& fetch_sql() {
  static const std::string s = sql({kWeddingColumns, kFigures, "\nWHERE w.id = ?1"});
  return s;
}

Status read_wedding_fields(const db::Statement& row, Wedding& w) {
  return read_columns(row, w.id, w.date, w.time, w.venue, w.hall, w.bride_name, w.groom_name, w.email_primary,
                      w.phone_primary, w.email_secondary, w.phone_secondary, w.status, w.created_at, w.updated_at);
}

std::optional<std::string> normalized(const std::optional<std::string>& phone) {
  if (!phone) return std::nullopt;
  return normalize_phone(*phone);
}

}  // namespace

Result<Wedding> map_wedding_row(const db::Statement& row) {
  Wedding w;
  if (auto ok = read_wedding_fields(row, w); !ok) return std::unexpected(ok.error());
  struct Figure {
    int index;
    std::optional<std::int64_t>* field;
  };
  for (auto [index, field] : {Figure{14, &w.file_count}, Figure{15, &w.photo_count}, Figure{16, &w.video_count},
                              Figure{17, &w.total_size_bytes}}) {
    auto value = row.column_opt_i64(index);
    if (!value) return std::unexpected(value.error());
    *field = *value;
  }
  return w;
}

Result<Wedding> fetch_wedding(db::Connection& conn, std::string_view id) {
  return conn.query_row(fetch_sql(), map_wedding_row, id);
}

Result<std::vector<Wedding>> query_weddings(db::Connection& conn, const std::optional<std::string>& status) {
  if (status) {
    return conn.query_all(sql({kWeddingColumns, kFigures, "\nWHERE w.status = ?1", kNewestFirst}),
                          map_wedding_row, *status);
  }
  return conn.query_all(sql({kWeddingColumns, kFigures, kNewestFirst}), map_wedding_row);
}

Result<std::vector<MatchFields>> query_weddings_for_matching(db::Connection& conn) {
  // A plain scan sorted here: ordered through idx_weddings_date, SQLite would look every
  // row up again by its rowid, which costs several times the scan. Texts compare by
  // their bytes, as SQLite's BINARY collation compares them; the records move once.
  auto rows = conn.query_all("SELECT w.id, w.date, w.venue, w.hall, w.bride_name, w.groom_name FROM weddings w",
                             [](const db::Statement& row) -> Result<MatchFields> {
                               MatchFields w;
                               auto ok = read_columns(row, w.id, w.date, w.venue, w.hall, w.bride_name, w.groom_name);
                               if (!ok) return std::unexpected(ok.error());
                               return w;
                             });
  if (!rows) return rows;
  std::vector<std::size_t> order(rows->size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const MatchFields& x = (*rows)[a];
    const MatchFields& y = (*rows)[b];
    if (const int c = x.date.compare(y.date); c != 0) return c > 0;
    return x.id < y.id;
  });
  std::vector<MatchFields> sorted;
  sorted.reserve(order.size());
  for (std::size_t i : order) sorted.push_back(std::move((*rows)[i]));
  return sorted;
}

Result<std::vector<Wedding>> fetch_weddings(db::Connection& conn, const std::vector<std::string_view>& ids) {
  std::vector<Wedding> out;
  out.reserve(ids.size());
  auto stmt = conn.prepare(fetch_sql());
  if (!stmt) return std::unexpected(stmt.error());
  for (std::string_view id : ids) {
    Status ok = stmt->reset();
    if (ok) ok = stmt->bind(1, id);
    if (ok) ok = stmt->step_row();
    if (!ok) return std::unexpected(ok.error());
    auto w = map_wedding_row(*stmt);
    if (!w) return std::unexpected(w.error());
    out.push_back(std::move(*w));
  }
  return out;
}

Result<Wedding> create_wedding_record(db::Connection& conn, CreateWeddingInput input, const Clock& clock) {
  const std::string id = new_uuid_v4();
  const std::string now = now_rfc3339(clock);
  auto stored = db::in_savepoint(conn, [&](db::Connection& c) -> Status {
    auto inserted = c.execute(
        "INSERT INTO weddings (id, date, time, venue, hall, bride_name, groom_name,\n"
        "email_primary, phone_primary, email_secondary, phone_secondary, status, created_at, updated_at)\n"
        "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,'pending',?12,?13)",
        id, input.date, input.time, input.venue, input.hall, input.bride_name, input.groom_name, input.email_primary,
        normalize_phone(input.phone_primary), input.email_secondary, normalized(input.phone_secondary), now, now);
    if (!inserted) return std::unexpected(inserted.error());
    if (input.folder_path) {
      auto folder = insert_wedding_folder(c, id, *input.folder_path, input.folder_label.value_or(std::string(kDefaultFolderLabel)));
      if (!folder) return std::unexpected(folder.error());
    }
    return {};
  });
  if (!stored) return std::unexpected(stored.error());
  return fetch_wedding(conn, id);
}

Result<Wedding> update_wedding_record(db::Connection& conn, const Wedding& w, const Clock& clock) {
  auto updated = conn.execute(
      "UPDATE weddings SET date = ?2, time = ?3, venue = ?4, hall = ?5, bride_name = ?6, groom_name = ?7,\n"
      "email_primary = ?8, phone_primary = ?9, email_secondary = ?10, phone_secondary = ?11, status = ?12,\n"
      "updated_at = ?13 WHERE id = ?1",
      w.id, w.date, w.time, w.venue, w.hall, w.bride_name, w.groom_name, w.email_primary,
      normalize_phone(w.phone_primary), w.email_secondary, normalized(w.phone_secondary), w.status, now_rfc3339(clock));
  if (!updated) return std::unexpected(updated.error());
  return fetch_wedding(conn, w.id);
}

Status delete_wedding_cascade(db::Connection& conn, std::string_view id) {
  // Children before parents: the sessions and deliveries reference the wedding without
  // a delete action, so the wedding row can only go after them.
  static constexpr std::string_view kSteps[] = {
      "DELETE FROM file_index WHERE wedding_id = ?1",
      "DELETE FROM wedding_folders WHERE wedding_id = ?1",
      "DELETE FROM messages WHERE session_id IN (SELECT id FROM message_sessions WHERE wedding_id = ?1)",
      "DELETE FROM message_sessions WHERE wedding_id = ?1",
      "DELETE FROM deliveries WHERE wedding_id = ?1",
      "DELETE FROM weddings WHERE id = ?1",
  };
  return db::in_savepoint(conn, [&](db::Connection& c) -> Status {
    for (std::string_view step : kSteps) {
      if (auto done = c.execute(step, id); !done) return std::unexpected(done.error());
    }
    return {};
  });
}

Status delete_wedding_files_in_slices(db::DbHandle& db, std::string_view id, std::size_t slice_rows) {
  // A run of writes: the slices' commits leave the log to one checkpoint apart at the end.
  db::DbHandle::BulkWrites bulk(db);
  for (;;) {
    auto guard = db.lock();
    auto deleted = guard->execute(
        "DELETE FROM file_index WHERE rowid IN (SELECT rowid FROM file_index WHERE wedding_id = ?1 LIMIT ?2)", id,
        static_cast<std::int64_t>(slice_rows));
    if (!deleted) return std::unexpected(deleted.error());
    bulk.wrote(static_cast<std::uint64_t>(*deleted));
    if (static_cast<std::size_t>(*deleted) < slice_rows) return {};
  }
}

Status set_wedding_status(db::Connection& conn, std::string_view id, std::string_view status, const Clock& clock) {
  auto updated = conn.execute("UPDATE weddings SET status = ?2, updated_at = ?3 WHERE id = ?1", id, status,
                              now_rfc3339(clock));
  if (!updated) return std::unexpected(updated.error());
  return {};
}

}  // namespace velmora::wedding
