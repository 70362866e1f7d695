// Linked only into velmora-test-hooks: admits the updater's test environment variables.
#include "commands/update_trust.hpp"

namespace velmora::commands {
bool update_test_hooks_built() { return true; }
}  // namespace velmora::commands
