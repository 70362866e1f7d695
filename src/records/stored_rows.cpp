#include "records/stored_rows.hpp"

namespace velmora::records {

GalleryItem gallery_item(const FileIndexEntry& entry) {
  return {entry.id, entry.filename, entry.file_type == "video" ? "video" : "photo"};
}

std::string file_index_entry_to_json(const FileIndexEntry& entry) { return to_json(entry); }
std::string delivery_to_json(const Delivery& delivery) { return to_json(delivery); }
std::string audit_entry_to_json(const AuditEntry& entry) { return to_json(entry); }
std::string activity_entry_to_json(const ActivityEntry& entry) { return to_json(entry); }
std::string watched_root_to_json(const WatchedRoot& root) { return to_json(root); }
std::string disk_status_to_json(const DiskStatus& disk) { return to_json(disk); }
std::string message_session_to_json(const MessageSession& session) { return to_json(session); }
std::string session_message_to_json(const SessionMessage& message) { return to_json(message); }
std::string gallery_item_to_json(const GalleryItem& item) { return to_json(item); }

std::string gallery_items_script_json(const std::vector<GalleryItem>& items) {
  // "<" can only stand inside a string of the array, where \u003c reads back as "<".
  const std::string text = to_json(items);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out;
}

Result<FileIndexEntry> file_index_entry_from_json(const Json& value) { return from_json<FileIndexEntry>(value); }

}  // namespace velmora::records
