#include "backup/backup.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "archive/zip_stream.hpp"
#include "backup/backup_files.hpp"
#include "core/os_error.hpp"
#include "core/version.hpp"
#include "db/sqlite.hpp"
#include "records/files.hpp"

namespace velmora::backup {

namespace fs = std::filesystem;
using namespace detail;

namespace {

// The copy advances about this much per hold of the connection's lock.
constexpr int kStepBytes = 4 << 20;
// The lock is not fair: without a pause the copy would take it straight back.
constexpr auto kBetweenSteps = std::chrono::microseconds(500);
// The copy of the database beside the live one.
constexpr std::string_view kCopyName = "backup_tmp.db";

// The live database copied into `to` by the online backup, a few MiB per hold of the
// connection's lock. The shared connection's own writes between the steps are carried
// into the copy by SQLite, so the copy is the state at its last step.
Status copy_live_database(db::DbHandle& db, const fs::path& to) {
  if (auto made = create_private_file(to); !made) return std::unexpected(made.error());
  auto dest = RawConnection::open(to.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (!dest) return std::unexpected(dest.error());
  // A scratch file: a crash discards it, so it needs no journal and no syncs.
  if (auto ok = dest->execute("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"); !ok) return ok;

  int pages = 1024;
  auto guard = std::make_optional(db.lock());
  const SmallPageCache small(guard->conn());  // ends before the guard, under the lock
  auto backup = OnlineBackup::begin(dest->get(), guard->conn().raw());
  if (!backup) return std::unexpected(backup.error());
  if (auto size = guard->conn().query_row("PRAGMA page_size", [](const db::Statement& s) { return s.column_i64(0); });
      size && *size > 0)
    pages = static_cast<int>(kStepBytes / *size);
  for (;;) {
    auto done = backup->step(pages);
    if (!done) return std::unexpected(done.error());  // finished by the destructor, under the lock
    if (*done) break;
    guard.reset();  // the other threads' turn: a waiting one gets the lock meanwhile
    std::this_thread::sleep_for(kBetweenSteps);
    guard.emplace(db.lock());
  }
  return backup->finish();
}

// The CRC-32 of a file, for the archive's local header.
Result<std::uint32_t> file_crc(const fs::path& file) {
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return os_failure("kopyanın okunması", errno);
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  constexpr std::size_t kChunk = 1 << 20;
  auto buffer = std::make_unique<unsigned char[]>(kChunk);
  uLong crc = crc32(0L, Z_NULL, 0);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.get(), kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_failure("kopyanın okunması", errno);
    if (n == 0) return static_cast<std::uint32_t>(crc);
    crc = crc32(crc, buffer.get(), static_cast<uInt>(n));
  }
}

}  // namespace

Result<CheckpointFigures> checkpoint_wal(const fs::path& database, std::chrono::milliseconds busy_timeout) {
  auto conn = RawConnection::open(database.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                                         SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!conn) return std::unexpected(conn.error());
  sqlite3_busy_timeout(conn->get(), static_cast<int>(busy_timeout.count()));
  sqlite3_stmt* stmt = nullptr;
  if (const int rc = sqlite3_prepare_v2(conn->get(), "PRAGMA wal_checkpoint(FULL);", -1, &stmt, nullptr);
      rc != SQLITE_OK)
    return db::sqlite_failure(rc, sqlite3_errmsg(conn->get()));
  CheckpointFigures figures;
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    figures.busy = sqlite3_column_int(stmt, 0);
    figures.log_frames = sqlite3_column_int(stmt, 1);
    figures.checkpointed = sqlite3_column_int(stmt, 2);
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return db::sqlite_failure(rc, sqlite3_errmsg(conn->get()));
  return figures;
}

Result<records::BackupResult> create_backup(db::DbHandle& db, std::string_view dest_path, const Clock& clock) {
  const std::lock_guard exclusive(backup_restore_mutex());
  const fs::path live = live_database_file(db);
  struct stat info {};
  if (live.empty() || ::stat(live.c_str(), &info) != 0)
    return fail(fmt::format("Veritabanı bulunamadı: {}", live.string()));

  // Keeps the log short; the copy below is consistent whether or not it finished.
  auto checkpoint = checkpoint_wal(live);
  if (!checkpoint) return std::unexpected(checkpoint.error());
  if (!checkpoint->complete())
    report(fmt::format("Yedek: günlük aktarımı tamamlanamadı ({} / {} sayfa), kopya yine tutarlı",
                       checkpoint->checkpointed, checkpoint->log_frames));

  // The destination first: a folder that cannot take the archive fails before the copy.
  const fs::path dest(dest_path);
  std::error_code ec;
  if (dest.has_parent_path()) {
    if (fs::create_directories(dest.parent_path(), ec); ec) return os_failure("hedef klasör", ec.value());
  }
  auto archive = dest.empty() ? Result<PendingFile>(fail("boş hedef yolu")) : PendingFile::create(dest);
  if (!archive) {
    report(fmt::format("Yedek dosyası {} oluşturulamadı: {}", dest.string(), archive.error().message));
    return fail("Yedek dosyası oluşturulamadı");
  }

  // The copy beside the live file; a killed backup's leftover goes first.
  const fs::path copy = live.parent_path() / kCopyName;
  fs::remove(copy, ec);
  const RemoveOnExit remove_copy(copy);
  if (auto copied = copy_live_database(db, copy); !copied) return std::unexpected(copied.error());
  auto crc = file_crc(copy);
  if (!crc) return std::unexpected(crc.error());

  const records::BackupManifest manifest{
      .version = 1, .app_version = std::string(kVersion), .created_at = now_rfc3339(clock)};
  std::vector<archive::ZipEntry> entries;
  entries.push_back({.name = database_entry_name(live), .file = copy, .crc = *crc, .mode = 0100600});
  entries.push_back({.name = "manifest.json", .bytes = records::backup_manifest_to_json(manifest), .mode = 0100600});
  const archive::ZipStream zip(std::move(entries));
  if (zip.entry_count() != 2) return os_failure("kopyanın okunması", ENOENT);

  int write_error = 0;
  const bool written = zip.write([&](const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(archive->fd(), data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        write_error = n < 0 ? errno : EIO;
        return false;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  });
  if (!written) return os_failure("arşivin yazılması", write_error ? write_error : EIO);
  if (::fsync(archive->fd()) != 0) return os_failure("arşivin diske yazılması", errno);
  if (auto published = archive->publish(); !published) {
    report(fmt::format("Yedek dosyası {} oluşturulamadı: {}", dest.string(), published.error().message));
    return fail("Yedek dosyası oluşturulamadı");
  }

  if (::stat(dest.c_str(), &info) != 0) return os_failure("arşivin boyutu", errno);
  return records::BackupResult{std::string(dest_path), static_cast<std::uint64_t>(info.st_size)};
}

}  // namespace velmora::backup
