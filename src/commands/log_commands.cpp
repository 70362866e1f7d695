#include "commands/log_commands.hpp"

#include <unistd.h>

#include <climits>
#include <system_error>

#include "commands/json_out.hpp"
#include "logs/activity_log.hpp"
#include "logs/audit_log.hpp"
#include "records/command_results.hpp"

namespace velmora::commands {

namespace {

// The running executable's path, or the empty text.
std::string executable_path() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

// The limit goes to the statement unchanged: 0 lists nothing, a negative one everything.
Result<std::string> list_audit(const Call& call) {
  auto db = call.lock_db();
  return written(logs::list_audit_entries(*db, call.optional_integer("limit").value_or(200)));
}

Result<std::string> list_activity(const Call& call) {
  auto db = call.lock_db();
  return written(
      logs::list_activity_entries(*db, call.optional_integer("limit").value_or(100)));
}

Result<std::string> get_install_context(const Call&) {
  // The program runs from where it is installed; there is no installation step to offer.
  return records::install_context_to_json({false, "installed", executable_path()});
}

}  // namespace velmora::commands
