#include "commands/settings_commands.hpp"

#include <filesystem>
#include <system_error>

#include "commands/tunnel_control.hpp"
#include "db/settings.hpp"
#include "records/command_results.hpp"
#include "records/settings_json.hpp"
#include "text/unicode.hpp"
#include "wedding/matcher.hpp"

namespace velmora::commands {

namespace {

// The workspace reset: every table of the studio's data, in an order in which no row
// still refers to a deleted one. Other settings keys survive.
constexpr std::string_view reset_batch =
    "DELETE FROM messages;\n"
    "DELETE FROM message_sessions;\n"
    "DELETE FROM deliveries;\n"
    "DELETE FROM file_index;\n"
    "DELETE FROM wedding_folders;\n"
    "DELETE FROM weddings;\n"
    "DELETE FROM watched_roots;\n"
    "DELETE FROM activity_log;\n"
    "DELETE FROM audit_log;\n"
    "DELETE FROM assistant_messages;\n"
    "DELETE FROM assistant_memory;\n"
    "DELETE FROM assistant_threads;\n"
    "DELETE FROM processed_mail_ids;\n"
    "DELETE FROM settings WHERE key = 'assistant_active_thread_id';";

// The delivery packages go with their deliveries; failures are dropped.
void remove_deliveries_dir(const std::filesystem::path& data_dir) {
  std::error_code ec;
  std::filesystem::remove_all(data_dir / "deliveries", ec);
}

}  // namespace

bool tunnel_restart_wanted(const records::AppSettings& old, const records::AppSettings& next,
                           const std::optional<std::string>& running_provider) {
  const bool changed = old.tunnel_provider != next.tunnel_provider ||
                       old.cloudflared_token != next.cloudflared_token ||
                       old.cloudflared_url != next.cloudflared_url ||
                       old.ngrok_authtoken != next.ngrok_authtoken;
  const std::string wanted = text::to_lower(text::trim(next.tunnel_provider));
  if (wanted == "ngrok" || wanted == "cloudflared" || wanted == "bore")
    return changed || running_provider != wanted;
  return changed;
}

Result<std::string> get_settings(const Call& call) {
  auto db = call.lock_db();
  return records::app_settings_to_json(db::load_settings(*db));
}

// The workspace is emptied only when the studio's kind really changes (" wedding" or an
// unknown text still mean "wedding"); the sent text is stored as it is.
Result<std::string> save_settings(const Call& call) {
  const auto& next = call.record<records::AppSettings>("settings");
  records::SaveSettingsResult result;
  records::AppSettings old;
  {
    auto db = call.lock_db();
    old = db::load_settings(*db);
    result.workspace_reset = wedding::normalize_workspace_kind(old.workspace_preset) !=
                             wedding::normalize_workspace_kind(next.workspace_preset);
    auto saved = db::in_savepoint(*db, [&](db::Connection& conn) -> Status {
      if (result.workspace_reset) {
        if (auto reset = conn.execute_batch(reset_batch); !reset) return reset;
      }
      return db::store_settings(conn, next);
    });
    if (!saved) return std::unexpected(saved.error());
  }
  if (result.workspace_reset) remove_deliveries_dir(call.data_dir());

  const AppState& state = call.state();
  if (can_restart_tunnel(state) &&
      tunnel_restart_wanted(old, next, running_tunnel_provider(state))) {
    {
      auto db = call.lock_db();
      (void)db::set_setting(*db, "public_download_url", "");
    }
    start_tunnel_restart(state, call.app());
    result.tunnel_restarted = true;
  }
  return records::save_settings_result_to_json(result);
}

}  // namespace velmora::commands
