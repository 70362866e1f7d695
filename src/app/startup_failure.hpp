// A start that cannot go on: the line on stderr that says what failed, a Turkish sentence
// for the user (what happened, which file, what to do), shown in a dialog when there is a
// display, and exit status 101. Until the host takes the signals over, SIGINT, SIGTERM and
// SIGHUP end the process at once.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace velmora::db { class Connection; }

namespace velmora::app {

// The exit status of every failure that ends start-up.
inline constexpr int kStartupFailure = 101;

// SIGINT, SIGTERM and SIGHUP end the process at once, with status 0 (nothing has started
// yet that needs stopping: the kernel frees the port and the lock file), or 101 once a
// start-up failure is being shown. Threads that libraries start before main() (WebKit's
// memory scavenger) do not block the signals, so blocking alone would let the default
// action kill the program.
void end_on_early_exit_signals();

// Whether a failure may be shown in a dialog (false for --headless); set once, early.
void allow_failure_dialog(bool allowed);

// Writes `line` and `sentence` to stderr, shows `sentence` in a dialog when allowed and a
// display is there, and ends the process with kStartupFailure.
[[noreturn]] void end_startup(std::string_view line, const std::string& sentence);
// The same for a failure without a sentence of its own: the line alone, shown as it is.
[[noreturn]] void end_startup(std::string_view line);

// The sentence for a data folder or database that could not be opened or written, from
// what the file system shows: a file in place of the folder, a folder that cannot be made,
// a database file that cannot be read or written (read-only file or disk), else a damaged
// file.
[[nodiscard]] std::string describe_database_failure(const std::filesystem::path& data_dir,
                                                    const std::filesystem::path& db_path);

// Whether the database takes a write: a row written and rolled back at once. A database
// that opened read-only fails here instead of at the user's first save.
[[nodiscard]] Status probe_database_write(db::Connection& conn);

}  // namespace velmora::app
