#include "commands/scanner_commands.hpp"

#include <cstdio>

#include "commands/dashboard.hpp"
#include "commands/json_out.hpp"
#include "platform/volumes.hpp"
#include "records/command_results.hpp"
#include "records/stored_rows.hpp"
#include "scanner/bulk_scan.hpp"
#include "scanner/contact.hpp"
#include "scanner/discovery.hpp"
#include "scanner/file_index.hpp"
#include "scanner/indexer.hpp"
#include "scanner/roots.hpp"
#include "scanner/rows.hpp"
#include "watcher/channel.hpp"

namespace velmora::commands {
namespace {

// A job that writes its work's record, or answers its failure.
template <class Work>
HandOff job_of(Work work) {
  return HandOff{[work = std::move(work)]() -> JobResult { return written(work()); }, {}};
}

}  // namespace

// ---- asynchronous: the long work runs on the blocking pool

Result<HandOff> scan_wedding_folder(const Call& call) {
  return job_of([state = call.state(), id = call.text("weddingId"), clock = &call.clock()] {
    return scanner::index_wedding_files(state, id, *clock);
  });
}

Result<HandOff> scan_all_folders(const Call& call) {
  std::vector<std::string> ids;
  {
    auto db = call.lock_db();
    auto stmt = db->prepare("SELECT id FROM weddings");
    if (!stmt) return std::unexpected(stmt.error());
    ids = scanner::collect_texts(*stmt);
  }
  return job_of([state = call.state(), ids = std::move(ids),
                 clock = &call.clock()]() -> Result<std::vector<records::FolderScanResult>> {
    std::vector<records::FolderScanResult> results;
    for (const std::string& id : ids)
      if (auto scanned = scanner::index_wedding_files(state, id, *clock))
        results.push_back(std::move(*scanned));
    return results;
  });
}

Result<HandOff> discover_weddings_from_folders(const Call& call) {
  return job_of([state = call.state(), clock = &call.clock()] {
    (void)scanner::purge_detached_folders(*state.db);
    return scanner::import_watched_roots(state, *clock);
  });
}

Result<HandOff> bulk_scan_weddings(const Call& call) {
  return job_of([state = call.state()] { return scanner::bulk_scan_weddings(state); });
}

Result<HandOff> write_contact_json(const Call& call) {
  return job_of([state = call.state(), id = call.text("weddingId")] { return scanner::write_contact_json(state, id); });
}

// ---- synchronous

Result<std::string> list_weddings_missing_contact(const Call& call) {
  return written(scanner::list_weddings_missing_contact(call.state()));
}

Result<std::string> list_watched_roots(const Call& call) {
  auto db = call.lock_db();
  return written(scanner::query_watched_roots(*db));
}

// Stores the root, imports every root at once and hands the path to the folder watcher.
// Only the storing can fail the command.
Result<std::string> add_watched_root(const Call& call) {
  const std::string& path = call.text("path");
  Result<records::WatchedRoot> root;
  {
    auto db = call.lock_db();
    root = scanner::insert_watched_root(*db, path, call.clock());
  }
  if (!root) return std::unexpected(root.error());
  (void)scanner::import_watched_roots(call.state(), call.clock());
  if (call.state().watch_sender) (void)call.state().watch_sender->send(path);
  return written(root);
}

Result<std::string> remove_watched_root(const Call& call) {
  auto db = call.lock_db();
  return written(scanner::delete_watched_root(*db, call.text("id")));
}

Result<std::string> get_file_index(const Call& call) {
  auto db = call.lock_db();
  return scanner::file_index_json(*db, call.text("weddingId"));
}

Result<std::string> delete_file_index_entry(const Call& call) {
  auto db = call.lock_db();
  if (auto removed = scanner::remove_file_index_entry(*db, call.text("fileId")); !removed)
    return std::unexpected(removed.error());
  call.dashboard_cache().invalidate();
  return std::string(json_null);
}

Result<std::string> restore_file_index_entry(const Call& call) {
  auto db = call.lock_db();
  if (auto restored = scanner::restore_file_index_entry(*db, call.record<records::FileIndexEntry>("file"));
      !restored)
    return std::unexpected(restored.error());
  call.dashboard_cache().invalidate();
  return std::string(json_null);
}

Result<std::string> purge_detached_projects(const Call& call) {
  auto purged = scanner::purge_detached_folders(*call.state().db);
  if (!purged) return std::unexpected(purged.error());
  return json_integer(static_cast<std::int64_t>(purged->projects));
}

Result<std::string> get_disk_status(const Call& call) {
  static const platform::SystemVolumes volumes;
  auto purged = scanner::purge_detached_folders(*call.state().db);
  if (!purged) return std::unexpected(purged.error());
  if (purged->folders != 0 || purged->projects != 0)
    std::fprintf(stderr, "İzlenen kapsam senkronu: %llu klasör, %llu proje temizlendi\n",
                 static_cast<unsigned long long>(purged->folders),
                 static_cast<unsigned long long>(purged->projects));
  return written(scanner::list_disk_status(*call.state().db, volumes));
}

}  // namespace velmora::commands
