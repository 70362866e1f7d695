// Commands whose whole logic is the frame: the version, the do-nothing installer, the
// tunnel status copy, and the answer of the rows whose subsystem is not built yet.
#pragma once

#include <string>

#include "commands/call.hpp"
#include "core/result.hpp"

namespace velmora::commands {

inline constexpr std::string_view app_version = "0.1.16";

[[nodiscard]] Result<std::string> get_app_version(const Call& call);
[[nodiscard]] Result<std::string> install_to_applications(const Call& call);

// "Komut henüz hazır değil: <name>", after the row's arguments were decoded.
[[nodiscard]] Result<std::string> pending(const Call& call);
[[nodiscard]] Result<HandOff> pending_async(const Call& call);

}  // namespace velmora::commands
