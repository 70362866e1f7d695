#include "watcher/folder_watcher.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <stdexcept>
#include <thread>

#include "db/db_handle.hpp"
#include "scanner/discovery.hpp"
#include "scanner/indexer.hpp"
#include "scanner/paths.hpp"
#include "scanner/roots.hpp"
#include "watcher/change_mapping.hpp"

namespace velmora::watcher {
namespace {

using SteadyClock = std::chrono::steady_clock;

// What the watcher compares changes with, read afresh for every batch of changes.
struct Snapshot {
  std::vector<std::string> roots;
  std::vector<FolderOwner> owners;
};

Snapshot read_snapshot(const AppState& state) {
  Snapshot snap;
  auto guard = state.db->lock();
  if (auto roots = scanner::query_watched_roots(guard.conn()))
    for (auto& root : *roots) snap.roots.push_back(std::move(root.path));
  snap.owners = read_folder_owners(guard.conn());
  return snap;
}

std::vector<std::string> weddings_with_folders(const Snapshot& snap) {
  std::set<std::string> ids;
  for (const FolderOwner& owner : snap.owners) ids.insert(owner.wedding_id);
  return {ids.begin(), ids.end()};
}

// True when a changed path that no wedding owns lies below a watched root: something
// appeared there (a new or renamed project folder) that the import should look at.
bool touches_unowned_root_content(const Snapshot& snap, const std::vector<std::string>& changed) {
  for (const std::string& path : changed) {
    const bool owned = std::any_of(snap.owners.begin(), snap.owners.end(),
                                   [&](const FolderOwner& o) { return folder_holds_change(o.path, path); });
    if (owned) continue;
    for (std::string_view root : snap.roots) {
      while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
      if (path.size() > root.size() && scanner::is_within_comparable(path, root)) return true;
    }
  }
  return false;
}

}  // namespace

void rescan_weddings_thread(AppState state, bool import_first, std::vector<std::string> wedding_ids,
                            std::chrono::milliseconds pause, const std::atomic<bool>& running) {
  if (import_first && running) (void)scanner::import_watched_roots(state);
  for (const std::string& id : wedding_ids) {
    if (!running) break;
    (void)scanner::index_wedding_files(state, id);
    std::this_thread::sleep_for(pause);
  }
  RESCAN_RUNNING = false;
}

void watcher_thread(AppState state, WatchReceiver receiver, platform::FileWatcher& files,
                    WatcherTiming timing, const std::atomic<bool>& running) {
  const Snapshot initial = read_snapshot(state);
  for (const std::string& root : initial.roots) (void)files.add(root);
  for (const FolderOwner& owner : initial.owners) (void)files.add(owner.path);

  std::set<std::string> pending;
  bool import_pending = false;
  auto last_change = SteadyClock::now();
  std::thread rescan;

  while (running) {
    for (std::string& path : receiver.receive(std::chrono::milliseconds(0))) (void)files.add(path);

    std::vector<std::string> changed;
    bool everything = false;
    for (const platform::WatchEvent& event : files.wait(timing.poll)) {
      if (event.kind == platform::WatchEventKind::Rescan)
        everything = true;
      else
        changed.push_back(event.path.native());
    }
    if (everything || !changed.empty()) last_change = SteadyClock::now();
    if (everything) {
      for (std::string& id : weddings_with_folders(read_snapshot(state))) pending.insert(std::move(id));
      import_pending = true;
    } else if (!changed.empty()) {
      const Snapshot snap = read_snapshot(state);
      for (std::string& id : weddings_for_changed_paths(snap.owners, changed)) pending.insert(std::move(id));
      import_pending = import_pending || touches_unowned_root_content(snap, changed);
    }

    const bool due = SteadyClock::now() - last_change >= timing.quiet;
    if (due && (import_pending || !pending.empty()) && !RESCAN_RUNNING) {
      if (rescan.joinable()) rescan.join();
      RESCAN_RUNNING = true;
      rescan = std::thread(rescan_weddings_thread, state, std::exchange(import_pending, false),
                           collect_pending_wedding_ids(pending), timing.pause, std::cref(running));
    }
  }
  if (rescan.joinable()) rescan.join();
}

void spawn_folder_watcher(AppState state, WatchReceiver receiver) {
  try {
    std::thread([state = std::move(state), receiver = std::move(receiver)]() mutable {
      auto files = platform::InotifyWatcher::create();
      if (!files) {
        std::fprintf(stderr, "Klasör izleme başlatılamadı: %s\n", files.error().message.c_str());
        return;
      }
      watcher_thread(std::move(state), std::move(receiver), **files);
    }).detach();
  } catch (const std::system_error&) {
    throw std::runtime_error("failed to spawn thread");
  }
}

}  // namespace velmora::watcher
