// The backup commands: the database archive written at a chosen path, and its restore
// into the running program's database.
#pragma once

#include <string>

#include "commands/call.hpp"
#include "core/result.hpp"

namespace velmora::commands {

// `destPath`: answers BackupResult.
[[nodiscard]] Result<std::string> export_backup_cmd(const Call& call);
// `srcPath`: answers RestoreResult.
[[nodiscard]] Result<std::string> restore_backup_cmd(const Call& call);

}  // namespace velmora::commands
