// Starting the program's detached threads. Every long-lived thread is detached: nothing
// joins it, and it ends on its own at its next look at APP_RUNNING.
#pragma once

#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace velmora::app {

inline constexpr std::string_view kSpawnFailed = "failed to spawn thread";

// Starts `body(args...)` on a detached thread; false when the system gives no thread (the
// caller then ends with kSpawnFailed).
template <class Body, class... Args>
bool spawn_detached(Body&& body, Args&&... args) {
  try {
    std::thread(std::forward<Body>(body), std::forward<Args>(args)...).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace velmora::app
