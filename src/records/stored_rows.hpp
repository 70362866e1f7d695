// Rows of the database (and two lists derived from them) as the front end receives
// them: file-index entries (also read back by restore_file_index_entry), deliveries,
// audit and activity entries with their wedding's label, watched roots, the disk list,
// message sessions and their messages, and the gallery page's items.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json.hpp"

namespace velmora::records {

// One row of `file_index`.
struct FileIndexEntry {
  std::string id;
  std::string wedding_id;
  std::string full_path;
  std::string filename;
  std::string extension;
  std::int64_t size_bytes = 0;
  std::string file_type;  // "photo", "video", "document" or "file"
  std::string indexed_at;

  bool operator==(const FileIndexEntry&) const = default;
};

constexpr auto record_form(std::type_identity<FileIndexEntry>) {
  using F = FileIndexEntry;
  return form<F>("FileIndexEntry", field("id", &F::id), field("wedding_id", &F::wedding_id),
                 field("full_path", &F::full_path), field("filename", &F::filename),
                 field("extension", &F::extension), field("size_bytes", &F::size_bytes),
                 field("file_type", &F::file_type), field("indexed_at", &F::indexed_at));
}

// One row of `deliveries`.
struct Delivery {
  std::string id;
  std::string wedding_id;
  std::optional<std::string> session_id;
  std::string channel;  // "email" or "whatsapp"
  std::optional<std::int64_t> file_count;
  std::optional<std::int64_t> zip_size;
  std::optional<std::string> zip_path;
  std::optional<std::string> download_filename;
  std::optional<std::string> link_url;
  std::string status;
  std::optional<std::string> error_msg;
  std::string created_at;
  std::optional<std::string> completed_at;
  std::optional<std::string> downloaded_at;
  std::optional<std::int64_t> download_count;
  std::optional<std::string> link_expires_at;
  std::optional<std::string> reminder_sent_at;
  std::optional<std::string> email_sent_at;
  std::optional<std::string> email_error;
  std::optional<std::string> packaging;
  // The chosen entries' ids as the stored compact JSON array text, written as one string.
  std::optional<std::string> selected_file_ids;

  bool operator==(const Delivery&) const = default;
};

constexpr auto record_form(std::type_identity<Delivery>) {
  using D = Delivery;
  return form<D>("Delivery", field("id", &D::id), field("wedding_id", &D::wedding_id),
                 field("session_id", &D::session_id), field("channel", &D::channel),
                 field("file_count", &D::file_count), field("zip_size", &D::zip_size), field("zip_path", &D::zip_path),
                 field("download_filename", &D::download_filename), field("link_url", &D::link_url),
                 field("status", &D::status), field("error_msg", &D::error_msg), field("created_at", &D::created_at),
                 field("completed_at", &D::completed_at), field("downloaded_at", &D::downloaded_at),
                 field("download_count", &D::download_count), field("link_expires_at", &D::link_expires_at),
                 field("reminder_sent_at", &D::reminder_sent_at), field("email_sent_at", &D::email_sent_at),
                 field("email_error", &D::email_error), field("packaging", &D::packaging),
                 field("selected_file_ids", &D::selected_file_ids));
}

// One row of `audit_log` with its wedding's label.
struct AuditEntry {
  std::string id;
  std::string actor;
  std::string action;
  std::optional<std::string> wedding_id;
  std::optional<std::string> resource_id;
  std::string details;
  std::string created_at;
  std::optional<std::string> wedding_label;

  bool operator==(const AuditEntry&) const = default;
};

constexpr auto record_form(std::type_identity<AuditEntry>) {
  using A = AuditEntry;
  return form<A>("AuditEntry", field("id", &A::id), field("actor", &A::actor), field("action", &A::action),
                 field("wedding_id", &A::wedding_id), field("resource_id", &A::resource_id),
                 field("details", &A::details), field("created_at", &A::created_at),
                 field("wedding_label", &A::wedding_label));
}

// One row of `activity_log` with its wedding's label.
struct ActivityEntry {
  std::string id;
  std::optional<std::string> wedding_id;
  std::optional<std::string> delivery_id;
  std::string event_type;
  std::string message;
  std::string created_at;
  std::optional<std::string> wedding_label;

  bool operator==(const ActivityEntry&) const = default;
};

constexpr auto record_form(std::type_identity<ActivityEntry>) {
  using A = ActivityEntry;
  return form<A>("ActivityEntry", field("id", &A::id), field("wedding_id", &A::wedding_id),
                 field("delivery_id", &A::delivery_id), field("event_type", &A::event_type),
                 field("message", &A::message), field("created_at", &A::created_at),
                 field("wedding_label", &A::wedding_label));
}

// One row of `watched_roots`.
struct WatchedRoot {
  std::string id;
  std::string path;
  std::string added_at;

  bool operator==(const WatchedRoot&) const = default;
};

constexpr auto record_form(std::type_identity<WatchedRoot>) {
  return form<WatchedRoot>("WatchedRoot", field("id", &WatchedRoot::id), field("path", &WatchedRoot::path),
                           field("added_at", &WatchedRoot::added_at));
}

// One entry of the disk list: a volume, a watched root or a wedding folder.
struct DiskStatus {
  std::optional<std::string> id;  // none for a volume
  std::string path;
  bool accessible = true;
  std::optional<std::string> label;
  std::optional<std::string> wedding_id;
  std::string disk_type;  // "volume", "watched_root" or "wedding_folder"
  std::optional<std::uint64_t> total_bytes;
  std::optional<std::uint64_t> available_bytes;

  bool operator==(const DiskStatus&) const = default;
};

constexpr auto record_form(std::type_identity<DiskStatus>) {
  using D = DiskStatus;
  return form<D>("DiskStatus", field("id", &D::id), field("path", &D::path), field("accessible", &D::accessible),
                 field("label", &D::label), field("wedding_id", &D::wedding_id), field("disk_type", &D::disk_type),
                 field("total_bytes", &D::total_bytes), field("available_bytes", &D::available_bytes));
}

// One row of `message_sessions` (without its code columns) with its wedding's label.
struct MessageSession {
  std::string id;
  std::string channel;
  std::string sender_id;
  std::optional<std::string> wedding_id;
  std::string state;
  std::int64_t attempt_count = 0;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> wedding_label;

  bool operator==(const MessageSession&) const = default;
};

constexpr auto record_form(std::type_identity<MessageSession>) {
  using M = MessageSession;
  return form<M>("MessageSession", field("id", &M::id), field("channel", &M::channel),
                 field("sender_id", &M::sender_id), field("wedding_id", &M::wedding_id), field("state", &M::state),
                 field("attempt_count", &M::attempt_count), field("created_at", &M::created_at),
                 field("updated_at", &M::updated_at), field("wedding_label", &M::wedding_label));
}

// One row of `messages`.
struct SessionMessage {
  std::string id;
  std::string session_id;
  std::string direction;  // "inbound" or "outbound"
  std::string content;
  std::string created_at;

  bool operator==(const SessionMessage&) const = default;
};

constexpr auto record_form(std::type_identity<SessionMessage>) {
  using M = SessionMessage;
  return form<M>("SessionMessage", field("id", &M::id), field("session_id", &M::session_id),
                 field("direction", &M::direction), field("content", &M::content),
                 field("created_at", &M::created_at));
}

// One file shown on the customer gallery page.
struct GalleryItem {
  std::string id;
  std::string name;
  std::string kind;  // "video" or "photo"

  bool operator==(const GalleryItem&) const = default;
};

constexpr auto record_form(std::type_identity<GalleryItem>) {
  return form<GalleryItem>("GalleryItem", field("id", &GalleryItem::id), field("name", &GalleryItem::name),
                           field("kind", &GalleryItem::kind));
}

// The gallery item of a file-index entry: kind "video" for a video, "photo" otherwise.
GalleryItem gallery_item(const FileIndexEntry& entry);

std::string file_index_entry_to_json(const FileIndexEntry& entry);
std::string delivery_to_json(const Delivery& delivery);
std::string audit_entry_to_json(const AuditEntry& entry);
std::string activity_entry_to_json(const ActivityEntry& entry);
std::string watched_root_to_json(const WatchedRoot& root);
std::string disk_status_to_json(const DiskStatus& disk);
std::string message_session_to_json(const MessageSession& session);
std::string session_message_to_json(const SessionMessage& message);
std::string gallery_item_to_json(const GalleryItem& item);

// The gallery page's compact item array with every "<" written as \u003c, safe to
// place inside the page's script.
std::string gallery_items_script_json(const std::vector<GalleryItem>& items);

// Reads the argument `file` of restore_file_index_entry.
Result<FileIndexEntry> file_index_entry_from_json(const Json& value);

}  // namespace velmora::records
