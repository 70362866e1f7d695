#include "delivery/delivery_store.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "scanner/rows.hpp"

namespace velmora::delivery {

namespace {

template <class T>
Status take(Result<T> value, T& into) {
  if (!value) return std::unexpected(value.error());
  into = std::move(*value);
  return {};
}

template <class... Args>
Status run(db::Connection& conn, std::string_view sql, const Args&... args) {
  auto changed = conn.execute(sql, args...);
  if (!changed) return std::unexpected(changed.error());
  return {};
}

}  // namespace

Result<Delivery> map_delivery_row(const db::Statement& r) {
  Delivery d;
  Status s;
  int i = 0;
  auto text = [&](std::string& f) { if (s) s = take(r.column_text(i), f); ++i; };
  auto opt_text = [&](std::optional<std::string>& f) { if (s) s = take(r.column_opt_text(i), f); ++i; };
  auto opt_i64 = [&](std::optional<std::int64_t>& f) { if (s) s = take(r.column_opt_i64(i), f); ++i; };
  text(d.id);
  text(d.wedding_id);
  opt_text(d.session_id);
  text(d.channel);
  opt_i64(d.file_count);
  opt_i64(d.zip_size);
  opt_text(d.zip_path);
  opt_text(d.download_filename);
  opt_text(d.link_url);
  text(d.status);
  opt_text(d.error_msg);
  text(d.created_at);
  opt_text(d.completed_at);
  opt_text(d.downloaded_at);
  opt_i64(d.download_count);
  opt_text(d.link_expires_at);
  opt_text(d.reminder_sent_at);
  opt_text(d.email_sent_at);
  opt_text(d.email_error);
  opt_text(d.packaging);
  opt_text(d.selected_file_ids);
  if (!s) return std::unexpected(s.error());
  return d;
}

Result<Delivery> get_delivery(db::Connection& conn, std::string_view id) {
  return conn.query_row(fmt::format("SELECT {} FROM deliveries WHERE id = ?1", kDeliveryColumns),
                        map_delivery_row, id);
}

Result<Delivery> get_delivery(ReaderLease& reader, std::string_view id) {
  static const std::string sql = fmt::format("SELECT {} FROM deliveries WHERE id = ?1", kDeliveryColumns);
  auto stmt = reader.statement(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = (*stmt)->bind(1, id); !bound) return std::unexpected(bound.error());
  if (auto row = (*stmt)->step_row(); !row) return std::unexpected(row.error());
  return map_delivery_row(**stmt);
}

Result<std::vector<Delivery>> query_deliveries(db::Connection& conn,
                                               const std::optional<std::string>& wedding_id) {
  if (wedding_id)
    return conn.query_all(fmt::format("SELECT {} FROM deliveries WHERE wedding_id = ?1 "
                                      "ORDER BY created_at DESC",
                                      kDeliveryColumns),
                          map_delivery_row, *wedding_id);
  return conn.query_all(
      fmt::format("SELECT {} FROM deliveries ORDER BY created_at DESC LIMIT 200", kDeliveryColumns),
      map_delivery_row);
}

Status mark_delivery_email_sending(db::Connection& conn, std::string_view id) {
  return run(conn, "UPDATE deliveries SET email_sending_at = ?2 WHERE id = ?1", id, now_rfc3339());
}

Status record_delivery_email_result(db::Connection& conn, std::string_view id, bool sent,
                                    const std::optional<std::string>& error) {
  if (sent)
    return run(conn,
               "UPDATE deliveries SET email_sent_at = ?2, email_error = NULL, email_sending_at = NULL "
               "WHERE id = ?1",
               id, now_rfc3339());
  if (error)
    return run(conn, "UPDATE deliveries SET email_error = ?2, email_sending_at = NULL WHERE id = ?1", id,
               *error);
  return run(conn, "UPDATE deliveries SET email_sending_at = NULL WHERE id = ?1", id);
}

Status insert_queued_delivery(db::Connection& conn, const Delivery& d) {
  return run(conn,
             "INSERT INTO deliveries (id, wedding_id, session_id, channel, status, created_at, "
             "download_count, packaging, selected_file_ids) "
             "VALUES (?1, ?2, ?3, ?4, 'queued', ?5, 0, ?6, ?7)",
             d.id, d.wedding_id, d.session_id, d.channel, d.created_at, d.packaging,
             d.selected_file_ids);
}

Status set_delivery_status(db::Connection& conn, std::string_view id, std::string_view status,
                           const std::optional<std::string>& error_msg) {
  return run(conn, "UPDATE deliveries SET status = ?2, error_msg = ?3 WHERE id = ?1", id, status,
             error_msg);
}

Status mark_processing(db::Connection& conn, std::string_view id, std::string_view selected_file_ids) {
  return run(conn,
             "UPDATE deliveries SET status = 'processing', selected_file_ids = ?2 WHERE id = ?1", id,
             selected_file_ids);
}

Status store_sent_delivery(db::Connection& conn, const Delivery& d) {
  return run(conn,
             "UPDATE deliveries SET status = 'sent', file_count = ?2, zip_size = ?3, zip_path = ?4, "
             "download_filename = ?5, link_url = ?6, link_expires_at = ?7, completed_at = ?8, "
             "packaging = ?9, error_msg = NULL WHERE id = ?1",
             d.id, d.file_count, d.zip_size, d.zip_path, d.download_filename, d.link_url,
             d.link_expires_at, d.completed_at, d.packaging);
}

Status update_delivery_link(db::Connection& conn, std::string_view id, std::string_view link_url,
                            std::string_view link_expires_at) {
  return run(conn, "UPDATE deliveries SET link_url = ?2, link_expires_at = ?3 WHERE id = ?1", id,
             link_url, link_expires_at);
}

Status store_built_package(db::Connection& conn, std::string_view id, std::int64_t zip_size) {
  return run(conn, "UPDATE deliveries SET zip_size = ?2 WHERE id = ?1", id, zip_size);
}

Status count_download(db::Connection& conn, std::string_view id, std::string_view now) {
  return run(conn,
             "UPDATE deliveries SET download_count = COALESCE(download_count, 0) + 1, "
             "downloaded_at = ?2 WHERE id = ?1",
             id, now);
}

Status stamp_reminder_sent(db::Connection& conn, std::string_view id, std::string_view now) {
  return run(conn, "UPDATE deliveries SET reminder_sent_at = ?2 WHERE id = ?1", id, now);
}

Result<std::vector<records::FileIndexEntry>> delivered_files(db::Connection& conn,
                                                            const Delivery& delivery) {
  std::vector<records::FileIndexEntry> files;
  if (!delivery.selected_file_ids) return files;
  const auto ids = nlohmann::json::parse(*delivery.selected_file_ids, nullptr, false);
  if (!ids.is_array()) return fail("selected_file_ids okunamadı");
  auto stmt = conn.prepare(
      "SELECT id, wedding_id, full_path, filename, extension, size_bytes, file_type, indexed_at "
      "FROM file_index WHERE id = ?1");
  if (!stmt) return std::unexpected(stmt.error());
  for (const auto& id : ids) {
    if (!id.is_string()) continue;
    if (auto reset = stmt->reset(); !reset) return std::unexpected(reset.error());
    if (auto bound = stmt->bind(1, id.get<std::string>()); !bound) return std::unexpected(bound.error());
    auto found = scanner::collect_file_index_entries(*stmt);
    if (!found) return std::unexpected(found.error());
    for (auto& f : *found) files.push_back(std::move(f));
  }
  return files;
}

MediaCounts delivered_media_counts(db::Connection& conn, const Delivery& delivery) {
  MediaCounts counts;
  if (auto files = delivered_files(conn, delivery)) {
    for (const auto& f : *files) {
      if (f.file_type == "photo") ++counts.photos;
      if (f.file_type == "video") ++counts.videos;
    }
  }
  return counts;
}

std::string file_ids_json(const std::vector<std::string>& ids) {
  return nlohmann::json(ids).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace velmora::delivery
