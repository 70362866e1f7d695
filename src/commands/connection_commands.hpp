// The WhatsApp relay settings and their status line for the settings page.
#pragma once

#include <string>

#include "commands/call.hpp"
#include "core/result.hpp"

namespace velmora::commands {

[[nodiscard]] Result<std::string> get_whatsapp_status(const Call& call);
[[nodiscard]] Result<std::string> configure_whatsapp(const Call& call);

}  // namespace velmora::commands
