#include "commands/call.hpp"

namespace velmora::commands {

db::DbHandle::Guard Call::lock_db() const {
  if (!env_.state || !env_.state->db) throw std::logic_error("no database in the shared state");
  return env_.state->db->lock();
}

}  // namespace velmora::commands
