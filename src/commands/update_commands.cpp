#include "commands/update_commands.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "commands/json_out.hpp"
#include "update/updater.hpp"

namespace velmora::commands {

Result<HandOff> check_app_update_cmd(const Call& call) {
  return HandOff{[state = call.state()]() -> JobResult {
                   auto result = update::check_app_update(state);
                   if (!result) return std::unexpected(result.error());
                   return records::to_json(*result);
                 },
                 {}};
}

Result<HandOff> install_app_update_cmd(const Call& call) {
  return HandOff{[state = call.state(), data_dir = call.data_dir(),
                  url = call.optional_text("downloadUrl")]() -> JobResult {
                   if (auto installed = update::install_update(state, data_dir, url); !installed)
                     return std::unexpected(installed.error());
                   return json_text("restart");
                 },
                 [app = call.app()] { std::thread(exit_after_update, app).detach(); }};
}

void exit_after_update(AppHandle app) {
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  if (app.exit) app.exit(0);
  else std::exit(0);
}

}  // namespace velmora::commands
