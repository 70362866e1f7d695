// APP_RUNNING: the process-wide flag every long-lived thread watches. It starts true,
// is cleared once when the program is asked to exit, and is never set back.
#pragma once

#include <atomic>

namespace velmora {

inline std::atomic<bool> APP_RUNNING{true};

}  // namespace velmora
