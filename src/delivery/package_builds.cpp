#include "delivery/package_builds.hpp"

#include <cstdio>
#include <system_error>
#include <thread>

#include "core/running.hpp"
#include "db/db_handle.hpp"
#include "delivery/delivery_store.hpp"

namespace velmora::delivery {

bool PackageBuilds::start(const AppState& state, const std::string& id,
                          std::vector<PackageFile> files, std::filesystem::path target) {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard lock(mutex_);
    auto& slot = builds_[id];
    if (slot && slot->running.load()) return false;
    slot = std::make_shared<Entry>();
    entry = slot;
  }
  try {
    std::thread([self = shared_from_this(), state, id, files = std::move(files), target = std::move(target), entry] {
      auto size = build_zip_package(
          files, target, [&self] { return self->stopping_.load() || !APP_RUNNING.load(); },
          [&entry](double done) { entry->progress.store(done); });
      {
        auto db = state.db->lock();
        if (size) {
          if (auto stored = store_built_package(db.conn(), id, static_cast<std::int64_t>(*size)); !stored)
            std::fprintf(stderr, "Paket boyutu kaydedilemedi (%s): %s\n", id.c_str(),
                         stored.error().message.c_str());
        } else if (!self->stopping_.load() && APP_RUNNING.load()) {
          // A build stopped by the exit is not a failure: the next visit builds again.
          std::fprintf(stderr, "Teslimat paketi oluşturulamadı (%s): %s\n", id.c_str(),
                       size.error().message.c_str());
          (void)set_delivery_status(db.conn(), id, "failed", size.error().message);
        }
      }
      {
        std::lock_guard lock(entry->mutex);
        if (!size) entry->error = size.error().message;
      }
      entry->progress.store(size ? 1.0 : entry->progress.load());
      entry->running.store(false);
    }).detach();
  } catch (const std::system_error&) {
    entry->running.store(false);
    return false;
  }
  return true;
}

std::optional<BuildState> PackageBuilds::build_state(const std::string& id) const {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard lock(mutex_);
    const auto it = builds_.find(id);
    if (it == builds_.end()) return std::nullopt;
    entry = it->second;
  }
  BuildState s;
  s.running = entry->running.load();
  s.progress = entry->progress.load();
  std::lock_guard lock(entry->mutex);
  s.error = entry->error;
  return s;
}

}  // namespace velmora::delivery
