// The settings page's connection tests and the WhatsApp relay settings with their status
// line. The tests read the settings under the lock and talk to the network without it.
#pragma once

#include <string>

#include "commands/call.hpp"
#include "core/result.hpp"

namespace velmora::commands {

[[nodiscard]] Result<std::string> test_smtp(const Call& call);
[[nodiscard]] Result<std::string> test_imap(const Call& call);
[[nodiscard]] Result<std::string> test_whatsapp_relay(const Call& call);
[[nodiscard]] Result<std::string> get_whatsapp_status(const Call& call);
[[nodiscard]] Result<std::string> configure_whatsapp(const Call& call);

}  // namespace velmora::commands
