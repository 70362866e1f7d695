#include "commands/call.hpp"

#include "commands/dashboard.hpp"

namespace velmora::commands {

db::DbHandle::Guard Call::lock_db() const {
  if (!env_.state || !env_.state->db) throw std::logic_error("no database in the shared state");
  return env_.state->db->lock();
}

DashboardCache& Call::dashboard_cache() const {
  return env_.dashboard_cache != nullptr ? *env_.dashboard_cache : dashboard_stats_cache();
}

platform::Opener& Call::opener() const {
  static platform::SystemOpener desktop;  // stateless
  return env_.opener ? *env_.opener : desktop;
}

platform::KnownFolders Call::known_folders() const {
  return env_.known_folders ? *env_.known_folders : platform::read_known_folders();
}

}  // namespace velmora::commands
