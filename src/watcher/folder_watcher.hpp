// The folder watcher: watches every watched root and wedding folder (and the paths that
// arrive on the watcher channel), gathers the weddings that changes touch, and after a
// quiet spell hands them to one re-index thread at a time. A change under a watched root
// that no wedding owns (a new project folder) asks for an import pass first; a lost-event
// or watch-limit report asks for everything: the import and every wedding. It ends when
// APP_RUNNING clears.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "core/running.hpp"
#include "platform/file_watcher.hpp"
#include "watcher/channel.hpp"

namespace velmora::watcher {

// Set while a re-index thread runs; the watcher starts no second one meanwhile.
inline std::atomic<bool> RESCAN_RUNNING{false};

struct WatcherTiming {
  std::chrono::milliseconds quiet{5000};  // since the last change, before re-indexing
  std::chrono::milliseconds pause{80};    // after each wedding of a re-index
  std::chrono::milliseconds poll{250};    // longest wait for changes or new paths
};

// Runs the watcher on the calling thread until `running` (APP_RUNNING) clears.
void watcher_thread(AppState state, WatchReceiver receiver, platform::FileWatcher& files,
                    WatcherTiming timing = {}, const std::atomic<bool>& running = APP_RUNNING);

// Starts the watcher on inotify in a detached thread and returns at once.
void spawn_folder_watcher(AppState state, WatchReceiver receiver);

// The re-index work: an import pass when asked, then each wedding in order with a pause
// after each; clears RESCAN_RUNNING at the end.
void rescan_weddings_thread(AppState state, bool import_first, std::vector<std::string> wedding_ids,
                            std::chrono::milliseconds pause, const std::atomic<bool>& running = APP_RUNNING);

}  // namespace velmora::watcher
