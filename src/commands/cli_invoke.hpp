// One command run to its answer against a data folder, for velmora-cli: the same
// dispatcher and table as the window, over that folder's database.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"

namespace velmora::commands {

// Runs `name` with `args_json` and waits for its one answer: "resolve <json>" or
// "reject <json>".
[[nodiscard]] std::string invoke_for_cli(const std::filesystem::path& data_dir,
                                         db::Connection conn, std::string_view name,
                                         std::string_view args_json);

}  // namespace velmora::commands
