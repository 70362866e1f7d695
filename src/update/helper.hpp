// The hand-over of an update: the helper run of our own binary
// (`velmora --apply-update <pid> <folder> <version> <signature>`, dispatched by main before
// anything else: no lock, no database). It waits for the old process to end (60 s at
// most), checks the package's signature again, writes "<name>.new" beside the executable,
// keeps the old one as "<name>.old", renames the new one over it, waits 2 s, starts it and
// removes the private folder. Each failure is one line in update.log in the data folder
// (the private folder's parent); before the rename the old program stays as it was.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace velmora::update {

inline constexpr std::string_view kApplyUpdateFlag = "--apply-update";
inline constexpr std::string_view kUpdatePackageName = "Velmora-update";

struct UpdateHandOver {
  pid_t old_pid = 0;
  std::filesystem::path folder;  // the private folder holding the package
  std::string version;
  std::string signature;
};

// The running program's executable (/proc/self/exe resolved).
[[nodiscard]] Result<std::filesystem::path> running_executable();

// What `program --version` prints on its standard output within `limit` (no shell; its
// standard input and error on /dev/null); a failure when it cannot run, runs longer, or
// does not end with status 0.
[[nodiscard]] Result<std::string> program_version_output(const std::filesystem::path& program,
                                                         std::chrono::milliseconds limit);

// Starts the helper from /proc/self/exe in a session of its own, standard streams on
// /dev/null and no other descriptor inherited. Never waits for it.
[[nodiscard]] Status start_update_helper(const std::filesystem::path& executable,
                                         const UpdateHandOver& hand_over);

// The helper's whole run; `args` are the words after the flag. Answers the exit status.
[[nodiscard]] int run_update_helper(std::span<const std::string_view> args);

}  // namespace velmora::update
