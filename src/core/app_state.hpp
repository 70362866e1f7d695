// AppState: the shared application state handed to every command and thread. Each
// member is shared by reference count; a copy of AppState is cheap and refers to the
// same database, server, tunnel and watcher channel. The member types are declared by
// their own subsystems; include their headers where a member is used.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace velmora::db { class DbHandle; }
namespace velmora::delivery { class DownloadServerHandle; }
namespace velmora::tunnel { class TunnelState; }
namespace velmora::verification { class ConversationGuards; }
namespace velmora::watcher { class WatchSender; }

namespace velmora {

// The download server as AppState holds it: a place shared by every copy, filled when the
// server listens. It starts empty when the port is taken at start-up and is filled once a
// later try succeeds; every copy sees it then. Reads like a pointer to the server.
class DownloadServerRef {
 public:
  DownloadServerRef() = default;
  DownloadServerRef(std::nullptr_t) {}  // NOLINT: no server, and no place for one
  DownloadServerRef(std::shared_ptr<delivery::DownloadServerHandle> server)  // NOLINT
      : slot_(std::make_shared<Slot>()) {
    fill(std::move(server));
  }
  // An empty place, for a server that comes later.
  [[nodiscard]] static DownloadServerRef empty_place() {
    DownloadServerRef ref;
    ref.slot_ = std::make_shared<Slot>();
    return ref;
  }

  // Puts the server into the shared place (once; later calls are ignored).
  void fill(std::shared_ptr<delivery::DownloadServerHandle> server) const {
    if (!slot_ || !server) return;
    std::lock_guard lock(slot_->mutex);
    if (slot_->server) return;
    slot_->server = std::move(server);
    slot_->raw.store(slot_->server.get());
  }
  // This copy lets go of the place (the other copies keep it).
  void reset() { slot_.reset(); }

  [[nodiscard]] delivery::DownloadServerHandle* get() const {
    return slot_ ? slot_->raw.load() : nullptr;
  }
  explicit operator bool() const { return get() != nullptr; }
  delivery::DownloadServerHandle* operator->() const { return get(); }
  delivery::DownloadServerHandle& operator*() const { return *get(); }

 private:
  struct Slot {
    std::mutex mutex;
    std::shared_ptr<delivery::DownloadServerHandle> server;  // never emptied once filled
    std::atomic<delivery::DownloadServerHandle*> raw{nullptr};
  };
  std::shared_ptr<Slot> slot_;
};

struct AppState {
  std::shared_ptr<watcher::WatchSender> watch_sender;
  std::string download_secret;
  std::shared_ptr<db::DbHandle> db;
  DownloadServerRef download_server;
  std::shared_ptr<tunnel::TunnelState> tunnel;
  std::shared_ptr<verification::ConversationGuards> conversations;  // one message per sender
};

}  // namespace velmora
