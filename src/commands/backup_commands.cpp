#include "commands/backup_commands.hpp"

#include "backup/backup.hpp"
#include "commands/json_out.hpp"

namespace velmora::commands {

Result<std::string> export_backup_cmd(const Call& call) {
  return written(backup::create_backup(*call.state().db, call.text("destPath"), call.clock()));
}

Result<std::string> restore_backup_cmd(const Call& call) {
  return written(backup::restore_backup(*call.state().db, call.text("srcPath"), call.clock()));
}

}  // namespace velmora::commands
