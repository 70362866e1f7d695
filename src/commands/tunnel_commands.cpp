#include "commands/tunnel_commands.hpp"

#include "records/command_results.hpp"
#include "tunnel/supervisor.hpp"
#include "tunnel/tools.hpp"
#include "tunnel/tunnel_state.hpp"

namespace velmora::commands {

Result<std::string> start_tunnel(const Call& call) {
  auto status = tunnel::start_tunnel(call.state(), call.app().emit);
  if (!status) return std::unexpected(status.error());
  return records::serialize_tunnel_status(*status);
}

Result<HandOff> stop_tunnel(const Call& call) {
  return HandOff{[tunnel = call.state().tunnel, emit = call.app().emit]() -> JobResult {
    return records::serialize_tunnel_status(tunnel::stop_tunnel(*tunnel, emit));
  }};
}

Result<std::string> get_tunnel_status(const Call& call) {
  return records::serialize_tunnel_status(call.state().tunnel->status());
}

Result<std::string> get_tunnel_tools(const Call& call) {
  return records::tunnel_tools_to_json(tunnel::get_tunnel_tools(call.data_dir()));
}

}  // namespace velmora::commands
