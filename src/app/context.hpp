// The application's configuration (config::AppConfig): its identity and its one window,
// and the embedded front end the window shows. Built once at start, on a thread of its own with an
// 8 MiB stack that start-up waits for.
#pragma once

#include <cstddef>
#include <string>

#include "config/app_config.hpp"
#include "core/result.hpp"

namespace velmora::app {

inline constexpr std::size_t kContextStackBytes = 8u << 20;  // 8,388,608

using config::AppConfig;

// Runs config::generated_context() on a new thread with an 8 MiB stack and waits for it. Fails
// with "unable to create thread with 8MiB stack" when no such thread can be made, and
// with a line saying the configuration panicked when building it threw.
[[nodiscard]] Result<AppConfig> context_creation_thread();

}  // namespace velmora::app
