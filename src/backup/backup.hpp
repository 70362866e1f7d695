// The database backup archive and its restore, both on the shared connection.
//
//   create_backup   one consistent state of the live database, copied by SQLite's online
//                   backup in steps under the connection's lock (released between steps,
//                   so other threads keep writing), then stored with its manifest in a
//                   ZIP that appears at its destination whole or not at all.
//   restore_backup  refuses anything that is not a sound backup before touching the live
//                   database: the entries, the manifest, the declared size, the SQLite
//                   header, the free space, the extracted file's integrity and tables.
//                   Then, under the lock, a safety copy of the live database and the
//                   backup's pages put in place through the live connection in one
//                   transaction: the connection reads the restored rows at once.
//   checkpoint_wal  the write-ahead log copied into the database file by a connection of
//                   its own.
// Backup and restore never run at the same time. Every file they make is 0600.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "db/db_handle.hpp"
#include "records/command_results.hpp"

namespace velmora::backup {

// The figures "PRAGMA wal_checkpoint(FULL)" answers.
struct CheckpointFigures {
  int busy = 0;          // 1 when the checkpoint could not finish (a reader or writer held it)
  int log_frames = -1;   // frames in the log; -1 when the database is not in WAL mode
  int checkpointed = -1; // frames copied into the database file

  [[nodiscard]] bool complete() const { return busy == 0 && log_frames == checkpointed; }
};

// Opens a connection of its own to `database` (read-write, created when missing, URI
// names, no library mutex, the busy time-out given), runs "PRAGMA wal_checkpoint(FULL);"
// and closes it again. Fails with SQLite's message when it cannot open or run.
[[nodiscard]] Result<CheckpointFigures> checkpoint_wal(
    const std::filesystem::path& database,
    std::chrono::milliseconds busy_timeout = std::chrono::milliseconds(5000));

// Writes the backup archive of the database `db` has open at `dest_path`: the database
// entry (named after the live file) and "manifest.json" (created_at from `clock`), both
// stored, dated 1980-01-01 00:00:00, mode 100600. An earlier file at `dest_path` is
// replaced only by a finished archive.
[[nodiscard]] Result<records::BackupResult> create_backup(db::DbHandle& db, std::string_view dest_path,
                                                          const Clock& clock = system_clock());

// Restores the backup archive at `src_path` into the database `db` has open, keeping the
// previous content as "{db}.pre-restore-{UTC %Y%m%d%H%M%S}.bak" (the time from `clock`).
[[nodiscard]] Result<records::RestoreResult> restore_backup(db::DbHandle& db, std::string_view src_path,
                                                            const Clock& clock = system_clock());

}  // namespace velmora::backup
