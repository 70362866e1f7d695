// Whole-register work: the bulk re-index (import every watched root, then re-index every
// wedding) and the start-up import (clean-up of detached folders, then the import).
#pragma once

#include "core/app_state.hpp"
#include "core/result.hpp"
#include "records/command_results.hpp"
#include "records/stored_rows.hpp"

namespace velmora::scanner {

// Imports all watched roots, then indexes every wedding in the order the database lists
// them; a wedding whose indexing fails is counted in `scanned` only. The caller must not
// hold the database lock.
[[nodiscard]] Result<records::BulkScanResult> bulk_scan_weddings(const AppState& state);

// The body of the start-up import thread: under the lock the clean-up of detached
// folders (one stderr line when it removed anything), then the import of all watched
// roots. Failures are dropped.
void startup_import_thread(AppState state);

}  // namespace velmora::scanner
