// SIGINT and SIGTERM before the host is ready. main() blocks both before any thread
// starts, so every thread inherits the block and none of them is ever chosen to take the
// signal; the host unblocks them on the main thread once its own handling is in place.
// A signal that arrived in between waits, pending, and then ends the program as usual.
#pragma once

namespace velmora::platform {

void block_exit_signals();
void unblock_exit_signals();

}  // namespace velmora::platform
