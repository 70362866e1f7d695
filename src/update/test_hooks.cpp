// Linked only into velmora-test-hooks: admits the updater's test environment variables.
#include "update/trust.hpp"

namespace velmora::update {
bool update_test_hooks_built() { return true; }
}  // namespace velmora::update
