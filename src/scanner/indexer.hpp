// The indexer: brings one wedding's rows of `file_index` in step with its folders on
// disk. It marks each folder reachable or not, walks every reachable one on a thread of
// its own (symbolic links are not followed, hidden and system names are passed over,
// folders of other weddings nested inside are left to them), writes each file in
// savepoints of at most 150 rows meanwhile (several of them per transaction, while the
// lock is held for at most a short slice), drops the entries whose file is gone, and
// sets the wedding's status.
#pragma once

#include <string_view>

#include "core/app_state.hpp"
#include "core/clock.hpp"
#include "core/result.hpp"
#include "records/command_results.hpp"
#include "records/stored_rows.hpp"

namespace velmora::scanner {

inline constexpr std::size_t kIndexBatchRows = 150;

// Takes the database lock itself for each step and lets it go while walking: the caller
// must not hold it. A wedding without folders gives zero counts.
[[nodiscard]] Result<records::FolderScanResult> index_wedding_files(const AppState& state,
                                                                    std::string_view wedding_id,
                                                                    const Clock& clock = system_clock());

}  // namespace velmora::scanner
