#include "commands/wedding_commands.hpp"

#include "commands/json_out.hpp"
#include "logs/audit_log.hpp"
#include "records/json.hpp"
#include "scanner/file_index.hpp"
#include "scanner/roots.hpp"
#include "text/unicode.hpp"
#include "watcher/channel.hpp"
#include "wedding/folders.hpp"
#include "wedding/ranking.hpp"
#include "wedding/repository.hpp"

namespace velmora::commands {

namespace {

// Audit lines never fail the command that did the work.
void write_audit(db::Connection& conn, const Call& call, std::string_view action,
           const std::optional<std::string>& wedding_id, const std::string& resource_id,
           const std::string& details) {
  (void)logs::log_audit(conn, action, wedding_id, resource_id, details, call.clock());
}

}  // namespace

Result<std::string> list_weddings(const Call& call) {
  (void)scanner::purge_detached_folders(*call.state().db);
  auto db = call.lock_db();
  return written(wedding::query_weddings(*db, call.optional_text("statusFilter")));
}

Result<std::string> get_wedding(const Call& call) {
  auto db = call.lock_db();
  return written(wedding::fetch_wedding(*db, call.text("id")));
}

// The first folder the input may name is not handed to the folder watcher; only
// add_wedding_folder does that.
Result<std::string> create_wedding(const Call& call) {
  auto db = call.lock_db();
  auto stored = wedding::create_wedding_record(
      *db, call.record<records::CreateWeddingInput>("input"), call.clock());
  if (!stored) return std::unexpected(stored.error());
  write_audit(*db, call, "wedding.create", stored->id, stored->id,
        "Düğün kaydı oluşturuldu: " + stored->venue);
  return records::wedding_to_json(*stored);
}

Result<std::string> update_wedding(const Call& call) {
  auto db = call.lock_db();
  auto stored =
      wedding::update_wedding_record(*db, call.record<records::Wedding>("wedding"), call.clock());
  if (!stored) return std::unexpected(stored.error());
  write_audit(*db, call, "wedding.update", stored->id, stored->id,
        "İletişim güncellendi: " + stored->email_primary + " / " + stored->phone_primary);
  return records::wedding_to_json(*stored);
}

Result<std::string> delete_wedding(const Call& call) {
  const std::string& id = call.text("id");
  if (auto files = wedding::delete_wedding_files_in_slices(*call.state().db, id); !files)
    return std::unexpected(files.error());
  auto db = call.lock_db();
  std::string label = id;
  if (auto w = wedding::fetch_wedding(*db, id)) {
    label = w->bride_name && w->groom_name ? *w->bride_name + " & " + *w->groom_name : w->venue;
  }
  if (auto deleted = wedding::delete_wedding_cascade(*db, id); !deleted)
    return std::unexpected(deleted.error());
  write_audit(*db, call, "wedding.delete", std::nullopt, id, "Düğün kaydı silindi: " + label);
  return std::string(json_null);
}

Result<std::string> search_weddings(const Call& call) {
  auto db = call.lock_db();
  return written(wedding::rank_weddings(*db, call.optional_text("date"),
                                        call.optional_text("venue"), call.optional_text("names"),
                                        call.clock()));
}

// An empty or relative path is refused: it would hold every file or depend on where
// the program was started. Whether the folder can be reached is asked before the lock.
Result<std::string> add_wedding_folder(const Call& call) {
  const std::string& path = call.text("path");
  if (text::is_blank(path)) return fail("Klasör yolu boş olamaz.");
  if (!path.starts_with('/')) return fail("Klasör yolu tam bir yol olmalı (/ ile başlamalı): " + path);
  const bool reachable = wedding::is_reachable_folder(path);
  const auto& label = call.optional_text("label");
  Result<wedding::WeddingFolder> folder;
  {
    auto db = call.lock_db();
    folder = wedding::insert_wedding_folder(*db, call.text("weddingId"), path,
                                            label ? *label : wedding::kDefaultFolderLabel, reachable);
  }
  if (folder && call.state().watch_sender) (void)call.state().watch_sender->send(path);
  return written(folder);
}

Result<std::string> get_wedding_folders(const Call& call) {
  auto db = call.lock_db();
  return written(wedding::list_wedding_folders(*db, call.text("weddingId")));
}

// Answers null whether or not a row went. The wedding's index rows inside the folder (and
// inside none of its other folders) go with it, so detached files are not delivered.
Result<std::string> remove_wedding_folder(const Call& call) {
  auto db = call.lock_db();
  if (auto removed = scanner::remove_wedding_folder_with_files(*db, call.text("folderId")); !removed)
    return std::unexpected(removed.error());
  return std::string(json_null);
}

}  // namespace velmora::commands
