#include "scanner/bulk_scan.hpp"

#include <cstdio>

#include "db/db_handle.hpp"
#include "scanner/discovery.hpp"
#include "scanner/indexer.hpp"
#include "scanner/roots.hpp"
#include "scanner/rows.hpp"

namespace velmora::scanner {

Result<records::BulkScanResult> bulk_scan_weddings(const AppState& state) {
  auto imported = import_watched_roots(state);
  if (!imported) return std::unexpected(imported.error());

  std::vector<std::string> ids;
  {
    auto guard = state.db->lock();
    auto stmt = guard.conn().prepare("SELECT id FROM weddings");
    if (!stmt) return std::unexpected(stmt.error());
    ids = collect_texts(*stmt);
  }

  records::BulkScanResult result{};
  result.discovered = imported->discovered + imported->updated;
  result.scanned = ids.size();
  result.discovered_ids = std::move(imported->discovered_ids);
  for (const std::string& id : ids)
    if (auto scanned = index_wedding_files(state, id)) result.total_files += scanned->files_found;
  return result;
}

void startup_import_thread(AppState state) {
  if (auto purged = purge_detached_folders(*state.db); purged && (purged->folders || purged->projects))
    std::fprintf(stderr, "Başlangıç senkronu: %llu klasör, %llu proje temizlendi\n",
                 static_cast<unsigned long long>(purged->folders),
                 static_cast<unsigned long long>(purged->projects));
  (void)import_watched_roots(state);
}

}  // namespace velmora::scanner
