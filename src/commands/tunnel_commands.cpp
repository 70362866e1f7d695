#include "commands/tunnel_commands.hpp"

#include "records/command_results.hpp"
#include "tunnel/tunnel_state.hpp"

namespace velmora::commands {

Result<std::string> get_tunnel_status(const Call& call) {
  return records::serialize_tunnel_status(call.state().tunnel->status());
}

}  // namespace velmora::commands
