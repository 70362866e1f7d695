// The installation's client id at the WhatsApp relay, and the settings page's relay test.
// The id is asked for once (POST /api/client/register) and kept in the loose setting
// relay_client_id; an empty stored id counts as none. Registration writes only that key:
// a settings save that lands while the request runs keeps what it saved.
#pragma once

#include <string>

#include "core/result.hpp"
#include "db/db_handle.hpp"
#include "records/app_settings.hpp"

namespace velmora::relay {

inline constexpr std::string_view kClientIdKey = "relay_client_id";
inline constexpr std::string_view kStudioNameKey = "studio_name";

// Takes the lock itself (the caller must not hold it), never across the request.
[[nodiscard]] Result<std::string> register_relay_client(db::DbHandle& db, const records::AppSettings& settings);

// GET /health (no key), then the client id: "Relay bağlantısı başarılı. İstemci ID: {}".
[[nodiscard]] Result<std::string> test_relay_connection(db::DbHandle& db);

}  // namespace velmora::relay
