// The updater's command rows: the check (joining one in flight) and the install, after
// whose success the program asks to end so that the helper can replace it. The work is the
// update room's (update/updater.hpp).
#pragma once

#include "commands/call.hpp"
#include "core/result.hpp"

namespace velmora::commands {

[[nodiscard]] Result<HandOff> check_app_update_cmd(const Call& call);
[[nodiscard]] Result<HandOff> install_app_update_cmd(const Call& call);

// Body of the exit thread: sleeps 800 ms, then asks the application to end with code 0.
void exit_after_update(AppHandle app);

}  // namespace velmora::commands
