// What the backup and the restore share: files and SQLite connections cleaned up at the
// end of their scope, private files, the live database's file, the one lock that
// keeps a backup and a restore apart, and SQLite's online backup between two
// connections.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/result.hpp"
#include "core/unique_fd.hpp"
#include "db/db_handle.hpp"

struct sqlite3;
struct sqlite3_backup;

namespace velmora::backup::detail {

// Removes a file, or a folder with all it holds, when the scope ends (failures ignored).
class RemoveOnExit {
 public:
  explicit RemoveOnExit(std::filesystem::path path) : path_(std::move(path)) {}
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;
  ~RemoveOnExit();
  void keep() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

// A file that appears at its name whole or not at all: written as an unnamed file in
// the destination's folder (O_TMPFILE), or, where the file system has none, as a hidden
// one that goes again unless published. Mode 0600 whatever the umask.
class PendingFile {
 public:
  // Fails with the operating system's message.
  static Result<PendingFile> create(const std::filesystem::path& dest);
  PendingFile(PendingFile&& other) noexcept = default;
  PendingFile& operator=(PendingFile&&) = delete;
  ~PendingFile();
  [[nodiscard]] int fd() const { return fd_.get(); }
  // Puts the file at its destination in one step, replacing what was there, and syncs
  // the folder; the caller syncs the content first. Fails with the system's message.
  Status publish();

 private:
  PendingFile() = default;
  std::filesystem::path folder_, dest_;
  UniqueFd fd_;
  std::string named_;  // its name while it has one that is not the destination
};

// A raw SQLite connection for one job, closed at the end of its scope.
class RawConnection {
 public:
  // sqlite3_open_v2 with `flags`; fails with SQLite's message.
  static Result<RawConnection> open(const std::string& name, int flags);
  RawConnection(RawConnection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  RawConnection& operator=(RawConnection&&) = delete;
  ~RawConnection();
  [[nodiscard]] sqlite3* get() const { return db_; }
  // Runs a batch of statements; fails with SQLite's message.
  Status execute(const char* sql);

 private:
  explicit RawConnection(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

// The online backup of database "main" of one connection into "main" of another.
class OnlineBackup {
 public:
  static Result<OnlineBackup> begin(sqlite3* dest, sqlite3* source);
  OnlineBackup(OnlineBackup&& other) noexcept
      : backup_(std::exchange(other.backup_, nullptr)), dest_(other.dest_) {}
  OnlineBackup& operator=(OnlineBackup&&) = delete;
  ~OnlineBackup();  // finishes an unfinished copy; hold the source's lock
  // Copies up to `pages` more pages (-1: all). True once every page is copied; a busy
  // source or destination answers false, to be tried again.
  Result<bool> step(int pages);
  // Ends the copy; fails with the destination's message.
  Status finish();

 private:
  OnlineBackup(sqlite3_backup* backup, sqlite3* dest) : backup_(backup), dest_(dest) {}
  sqlite3_backup* backup_;
  sqlite3* dest_;
};

// Keeps a backup and a restore of this process from running at the same time.
[[nodiscard]] std::mutex& backup_restore_mutex();

// The file the shared connection has open (empty for an in-memory database).
[[nodiscard]] std::filesystem::path live_database_file(db::DbHandle& db);

// The live file's own name when it has one that is valid UTF-8, else "velmora.db".
[[nodiscard]] std::string database_entry_name(const std::filesystem::path& live);

// Creates `path` for writing, mode 0600 whatever the umask; fails when it exists, with
// the operating system's message.
[[nodiscard]] Result<UniqueFd> create_private_file(const std::filesystem::path& path);

// The "file:" URI of `path` that opens it read-only without locks or journal
// ("immutable=1"): a file nobody else changes.
[[nodiscard]] std::string immutable_uri(const std::filesystem::path& path);

// The database "main" of `source` copied into a new private file at `to` in one step
// (the caller holds whatever lock `source` needs).
[[nodiscard]] Status copy_database(sqlite3* source, const std::filesystem::path& to);

// The bytes of `from` copied into `to_fd` by the kernel; the system's message on failure.
[[nodiscard]] Status copy_file_content(const std::filesystem::path& from, int to_fd);

// One line on stderr.
void report(std::string_view line);

// The failure of an operating-system call as the studio reads it: the Turkish description
// of `error` (os_error_description); the step and the system's own text go to stderr.
[[nodiscard]] std::unexpected<Error> os_failure(std::string_view step, int error);

// Keeps the connection's page cache small while every page of the database goes
// through it (a backup or a restore), and gives it back its size at the end: a large
// cache filled by one pass over the whole file would only cost memory. Made and ended
// under the lock (the lock may be let go in between).
class SmallPageCache {
 public:
  explicit SmallPageCache(db::Connection& conn);
  ~SmallPageCache();
  SmallPageCache(const SmallPageCache&) = delete;
  SmallPageCache& operator=(const SmallPageCache&) = delete;

 private:
  db::Connection& conn_;
  std::optional<std::int64_t> size_;  // the size to give back; none when it was not changed
};

}  // namespace velmora::backup::detail
