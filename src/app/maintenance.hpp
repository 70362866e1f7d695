// The start-up maintenance thread: it tidies what earlier runs left (e-mail sessions of
// senders the mail filter now rejects, tunnel settings of earlier versions, stale public
// addresses), adopts a stored public address that still answers as ours, and starts the
// tunnel supervisor. Also the background check that clears a stored address gone offline.
#pragma once

#include <memory>
#include <string>

#include "app/server_retry.hpp"
#include "core/app_state.hpp"
#include "tunnel/tunnel_state.hpp"

namespace velmora::db { class DbHandle; }

namespace velmora::app {

// Steps under the database lock: the e-mail session clean-up, the tunnel-settings
// migration, and the decision to keep or clear the stored address (each clearing written
// with its stderr line). Answers the address to go on with, empty when there is none.
[[nodiscard]] std::string tidy_stored_state(db::DbHandle& db);

// The thread body: tidy_stored_state, then, without the lock, the wait for a download
// server whose port was taken, the adoption of a kept address, its background check (not
// for bore's relay, whose addresses change with every start anyway), and the tunnel
// supervisor.
void startup_maintenance_thread(AppState state, tunnel::AppEvents app,
                                std::shared_ptr<tunnel::TunnelState> tunnel, ServerStart server);

// Probes `address`; when it is not ours, stores `public_download_url` empty and writes
// the line with the address.
void public_url_check_thread(std::string address, std::shared_ptr<db::DbHandle> db,
                             std::string secret);

}  // namespace velmora::app
