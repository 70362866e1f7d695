// "Show yourself": the running program listens on `velmora.sock` in its data folder (0600,
// in the 0700 folder), and a second start, which finds the instance lock taken, asks it
// there to present its window and then ends. One request per connection: the line
// "present", answered "ok" once it has been handed to the host.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace velmora::app {

inline constexpr std::string_view kPresentSocketName = "velmora.sock";

// Listens on the data folder's socket on a detached thread for the rest of the run and
// calls `present` for each request. Only the holder of the instance lock calls it (a
// socket file found there is a leftover and is replaced). False when it cannot listen.
bool listen_for_present_requests(const std::filesystem::path& data_dir, std::function<void()> present);

// Asks the running program of `data_dir` to present its window; true once it answered.
// Waits at most two seconds.
[[nodiscard]] bool ask_to_present(const std::filesystem::path& data_dir);

}  // namespace velmora::app
