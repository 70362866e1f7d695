// velmora-cli: runs one subcommand against a data folder and prints its answer, for
// tests and scripts.
//
//   velmora-cli [--data-dir DIR] settings get KEY
//   velmora-cli [--data-dir DIR] settings set KEY VALUE
//   velmora-cli [--data-dir DIR] invoke NAME [JSON]   prints "resolve <json>" or "reject <json>"
//
// Without --data-dir the program's own data folder is used. Exit status: 0 done,
// 1 failed (one line on stderr), 2 wrong usage. A subcommand is one row of kSubcommands.
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "commands/cli_invoke.hpp"
#include "db/database.hpp"
#include "db/paths.hpp"
#include "db/settings.hpp"

namespace {

namespace fs = std::filesystem;
using velmora::Result;
using velmora::db::Connection;

constexpr int kOk = 0, kFailed = 1, kUsage = 2;

// What every subcommand gets: the data folder and its own arguments.
struct Cli {
  fs::path data_dir;
  std::vector<std::string_view> args;

  // Creates the data folder when missing and opens its database.
  [[nodiscard]] Result<Connection> open_database() const {
    if (auto made = velmora::db::create_data_dir(data_dir); !made)
      return std::unexpected(made.error());
    return velmora::db::open_database(velmora::db::database_path_in(data_dir));
  }
};

int failed(std::string_view message) {
  fmt::print(stderr, "velmora-cli: {}\n", message);
  return kFailed;
}

int settings_command(const Cli& cli) {
  const auto& a = cli.args;
  const bool get = a.size() == 2 && a[0] == "get";
  const bool set = a.size() == 3 && a[0] == "set";
  if (!get && !set) return kUsage;
  auto conn = cli.open_database();
  if (!conn) return failed(conn.error().message);
  if (get) {
    auto value = velmora::db::get_setting(*conn, a[1]);
    if (!value) return failed(fmt::format("Ayar bulunamadı: {}", a[1]));
    fmt::print("{}\n", *value);
    return kOk;
  }
  if (auto ok = velmora::db::set_setting(*conn, a[1], a[2]); !ok) return failed(ok.error().message);
  return kOk;
}

// One command of the front end through the same dispatcher; its rejection is an answer
// too (exit 0).
int invoke_command(const Cli& cli) {
  const auto& a = cli.args;
  if (a.empty() || a.size() > 2) return kUsage;
  auto conn = cli.open_database();
  if (!conn) return failed(conn.error().message);
  fmt::print("{}\n", velmora::commands::invoke_for_cli(cli.data_dir, std::move(*conn), a[0],
                                                        a.size() == 2 ? a[1] : "{}"));
  return kOk;
}

struct Subcommand {
  std::string_view name;
  std::string_view usage;
  int (*run)(const Cli&);
};

constexpr Subcommand kSubcommands[] = {
    {"settings", "settings get KEY | settings set KEY VALUE", settings_command},
    {"invoke", "invoke NAME [JSON]", invoke_command},
};

int usage() {
  fmt::print(stderr, "usage: velmora-cli [--data-dir DIR] COMMAND ...\n");
  for (const auto& sub : kSubcommands) fmt::print(stderr, "  {}\n", sub.usage);
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  std::span<char*> args(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  Cli cli;
  if (args.size() >= 2 && std::string_view(args[0]) == "--data-dir") {
    cli.data_dir = fs::absolute(args[1]);
    args = args.subspan(2);
  } else {
    cli.data_dir = velmora::db::app_data_dir();
  }
  if (args.empty()) return usage();
  const std::string_view name = args[0];
  for (char* arg : args.subspan(1)) cli.args.emplace_back(arg);
  for (const auto& sub : kSubcommands) {
    if (sub.name != name) continue;
    const int status = sub.run(cli);
    return status == kUsage ? usage() : status;
  }
  return usage();
}
