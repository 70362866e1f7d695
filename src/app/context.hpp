// The application's generated configuration: its identity and its one window, and the
// embedded front end the window shows. Built once at start, on a thread of its own with an
// 8 MiB stack that start-up waits for.
#pragma once

#include <cstddef>
#include <string>

#include "core/result.hpp"
#include "platform/assets.hpp"
#include "platform/host.hpp"

namespace velmora::app {

inline constexpr std::size_t kContextStackBytes = 8u << 20;  // 8,388,608

struct GeneratedContext {
  std::string product_name = "Velmora";
  std::string version;
  std::string identifier = "com.kavelundar.velmora";
  platform::WindowConfig window;                 // "Velmora", 1280x800, at least 1024x700
  const platform::AssetTable* assets = nullptr;  // the embedded front end
};

[[nodiscard]] GeneratedContext generated_context();

// Runs generated_context() on a new thread with an 8 MiB stack and waits for it. Fails
// with "unable to create thread with 8MiB stack" when no such thread can be made, and
// with a line saying the configuration panicked when building it threw.
[[nodiscard]] Result<GeneratedContext> context_creation_thread();

}  // namespace velmora::app
