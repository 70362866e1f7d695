#include "records/settings_json.hpp"

namespace velmora::records {

std::string app_settings_to_json(const AppSettings& settings) { return to_json(settings); }

Result<AppSettings> app_settings_from_json(const Json& value) { return from_json<AppSettings>(value); }

}  // namespace velmora::records
