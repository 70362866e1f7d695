// The `deliveries` table: reading a row as a Delivery, the two lists, and the writes of
// a delivery's life (new row, status changes, the link, the e-mail outcome, downloads).
// Every function takes the locked connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "http/reader_pool.hpp"
#include "records/stored_rows.hpp"

namespace velmora::delivery {

using http::ReaderLease;
using records::Delivery;

// The columns of a Delivery in its field order, for SELECTs that map_delivery_row reads.
inline constexpr std::string_view kDeliveryColumns =
    "id, wedding_id, session_id, channel, file_count, zip_size, zip_path, download_filename, "
    "link_url, status, error_msg, created_at, completed_at, downloaded_at, download_count, "
    "link_expires_at, reminder_sent_at, email_sent_at, email_error, packaging, selected_file_ids";

[[nodiscard]] Result<Delivery> map_delivery_row(const db::Statement& row);

// The delivery of that id; an unknown id fails with "Query returned no rows".
[[nodiscard]] Result<Delivery> get_delivery(db::Connection& conn, std::string_view id);
// The same on a pooled reader, with the statement kept prepared on it.
[[nodiscard]] Result<Delivery> get_delivery(ReaderLease& reader, std::string_view id);

// With a wedding id: that wedding's deliveries, newest first. Without: the newest 200.
[[nodiscard]] Result<std::vector<Delivery>> query_deliveries(
    db::Connection& conn, const std::optional<std::string>& wedding_id);

// The delivery e-mail is on its way (email_sending_at = now): a run that ends before
// its outcome is recorded leaves the mark for the next start (recover_unfinished_deliveries).
Status mark_delivery_email_sending(db::Connection& conn, std::string_view id);

// Sent: email_sent_at = now, email_error = NULL. Not sent with a text: email_error = it.
// Either way, and not sent without a text, the on-its-way mark is cleared.
Status record_delivery_email_result(db::Connection& conn, std::string_view id, bool sent,
                                    const std::optional<std::string>& error);

// A new row in status 'queued' with the given id, wedding, session, channel, packaging and
// the chosen ids' JSON text.
Status insert_queued_delivery(db::Connection& conn, const Delivery& delivery);

Status set_delivery_status(db::Connection& conn, std::string_view id, std::string_view status,
                           const std::optional<std::string>& error_msg = std::nullopt);

// 'processing', with the ids of the files that go into the package.
Status mark_processing(db::Connection& conn, std::string_view id, std::string_view selected_file_ids);

// The package and link of a delivery that is now 'sent'.
Status store_sent_delivery(db::Connection& conn, const Delivery& delivery);

// "UPDATE deliveries SET link_url = ?2, link_expires_at = ?3 WHERE id = ?1".
Status update_delivery_link(db::Connection& conn, std::string_view id, std::string_view link_url,
                            std::string_view link_expires_at);

// The package of a background build is complete: its real size.
Status store_built_package(db::Connection& conn, std::string_view id, std::int64_t zip_size);

// A download that started at byte 0: one more download_count, downloaded_at = now.
Status count_download(db::Connection& conn, std::string_view id, std::string_view now);

// The download reminder went out: reminder_sent_at = now.
Status stamp_reminder_sent(db::Connection& conn, std::string_view id, std::string_view now);

// The file-index entries of a delivery's package, in the order they were chosen (from
// selected_file_ids; entries removed from the index since are left out).
[[nodiscard]] Result<std::vector<records::FileIndexEntry>> delivered_files(
    db::Connection& conn, const Delivery& delivery);

struct MediaCounts {
  std::int64_t photos = 0;
  std::int64_t videos = 0;
};
// The photos and videos among a delivery's files.
[[nodiscard]] MediaCounts delivered_media_counts(db::Connection& conn, const Delivery& delivery);

// The compact JSON array of `ids`, as selected_file_ids stores it.
[[nodiscard]] std::string file_ids_json(const std::vector<std::string>& ids);

}  // namespace velmora::delivery
