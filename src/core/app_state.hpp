// AppState: the shared application state handed to every command and thread. Each
// member is shared by reference count; a copy of AppState is cheap and refers to the
// same database, server, tunnel and watcher channel. The member types are declared by
// their own subsystems; include their headers where a member is used.
#pragma once

#include <memory>
#include <string>

namespace velmora::db { class DbHandle; }
namespace velmora::delivery { class DownloadServerHandle; }
namespace velmora::tunnel { class TunnelState; }
namespace velmora::verification { class ConversationGuards; }
namespace velmora::watcher { class WatchSender; }

namespace velmora {

struct AppState {
  std::shared_ptr<watcher::WatchSender> watch_sender;
  std::string download_secret;
  std::shared_ptr<db::DbHandle> db;
  std::shared_ptr<delivery::DownloadServerHandle> download_server;
  std::shared_ptr<tunnel::TunnelState> tunnel;
  std::shared_ptr<verification::ConversationGuards> conversations;  // one message per sender
};

}  // namespace velmora
