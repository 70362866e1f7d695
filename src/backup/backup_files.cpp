/*
 * Wraps POSIX file calls and SQLite handles so that each acquired resource is released by a
 * destructor and each failure comes back as a Result or Status. A PendingFile runs create, writes
 * to fd(), then publish; an OnlineBackup runs begin, step until it answers true, then finish.
 * Leaving either sequence early lets the destructor undo it. copy_database chains the SQLite
 * parts, and copy_file_content can fill a PendingFile's descriptor.
 */
#include "backup/backup_files.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "core/os_error.hpp"
#include "core/replacing_file.hpp"
#include "core/utf8.hpp"
#include "db/sqlite.hpp"

namespace velmora::backup::detail {

RemoveOnExit::~RemoveOnExit() {
  // An empty path is how keep() cancels the removal. The error_code overload keeps a failed
  // removal from throwing out of the destructor.
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

Result<PendingFile> PendingFile::create(const std::filesystem::path& dest) {
  PendingFile file;
  file.folder_ = dest.has_parent_path() ? dest.parent_path() : std::filesystem::path(".");
  file.dest_ = dest;
  file.fd_ = UniqueFd(::open(file.folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  // Only errors that can mean O_TMPFILE is unsupported lead to the named file. Others, such as
  // EACCES or ENOSPC, fall through to the failure below.
  if (file.fd_.get() < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string pattern = (file.folder_ / ("." + dest.filename().string() + ".XXXXXX")).string();
    file.fd_ = UniqueFd(::mkostemp(pattern.data(), O_CLOEXEC));
    // mkostemp has replaced the X's in place, so pattern now holds the real name, which the
    // destructor needs for its unlink.
    if (file.fd_.get() >= 0) file.named_ = pattern;
  }
  if (file.fd_.get() < 0 || ::fchmod(file.fd_.get(), 0600) != 0) return os_failure("geçici dosya", errno);
  return file;
}

PendingFile::~PendingFile() {
  if (!named_.empty()) ::unlink(named_.c_str());
}

Status PendingFile::publish() {
  if (named_.empty()) {
    // An unnamed file gets a name through /proc (linkat cannot replace a file): a hidden
    // one, renamed over the destination at once.
    std::string hidden = (folder_ / fmt::format(".{}.{}.tmp", dest_.filename().string(), ::getpid())).string();
    ::unlink(hidden.c_str());
    const std::string proc = fmt::format("/proc/self/fd/{}", fd_.get());
    // The /proc entry is a symbolic link; AT_SYMLINK_FOLLOW links the open file behind it instead
    // of the link itself.
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) != 0)
      return os_failure("geçici dosyaya ad verme", errno);
    // Recorded before the rename, so a failed rename still leaves the destructor a name to remove.
    named_ = std::move(hidden);
  }
  if (::rename(named_.c_str(), dest_.c_str()) != 0) return os_failure("dosyayı yerine koyma", errno);
  // The old name is gone after the rename. The descriptor stays open, which lets the restore sync
  // its safety copy after publishing.
  named_.clear();
  const UniqueFd folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return {};
}

Result<RawConnection> RawConnection::open(const std::string& name, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  // SQLite can hand back a handle even when opening fails, so it is owned before rc is examined
  // and gets closed on the error path too.
  RawConnection conn(db);
  if (rc != SQLITE_OK && !db) return db::sqlite_failure(rc, sqlite3_errstr(rc));
  if (rc != SQLITE_OK) return db::sqlite_failure(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
  return conn;
}

RawConnection::~RawConnection() {
  if (db_) sqlite3_close_v2(db_);
}

Status RawConnection::execute(const char* sql) {
  // Execution stops at the first failing statement; earlier ones in the batch keep their effect
  // unless a transaction encloses them.
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
    return db::sqlite_failure(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
  return {};
}

Result<OnlineBackup> OnlineBackup::begin(sqlite3* dest, sqlite3* source) {
  sqlite3_backup* backup = sqlite3_backup_init(dest, "main", source, "main");
  if (!backup) return db::sqlite_failure(sqlite3_extended_errcode(dest), sqlite3_errmsg(dest));
  return OnlineBackup(backup, dest);
}

OnlineBackup::~OnlineBackup() {
  if (backup_) sqlite3_backup_finish(backup_);
}

Result<bool> OnlineBackup::step(int pages) {
  const int rc = sqlite3_backup_step(backup_, pages);
  if (rc == SQLITE_DONE) return true;
  // SQLITE_OK means pages remain: with 250 unchanging pages, step(100) answers false, false, true.
  // Nothing waits here; copy_database sleeps and retries, while the restore gives up on false.
  if (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) return false;
  return db::sqlite_failure(rc, sqlite3_errstr(rc));
}

Status OnlineBackup::finish() {
  // sqlite3_backup_finish frees the object even when it reports an error, so the pointer is
  // cleared first to keep the destructor from finishing it twice.
  const int rc = sqlite3_backup_finish(std::exchange(backup_, nullptr));
  if (rc != SQLITE_OK) return db::sqlite_failure(rc, sqlite3_errmsg(dest_));
  return {};
}

std::mutex& backup_restore_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::filesystem::path live_database_file(db::DbHandle& db) {
  auto guard = db.lock();
  // SQLite owns the name, so it is copied into a path while the lock is still held.
  const char* name = sqlite3_db_filename(guard->raw(), "main");
  return name ? std::filesystem::path(name) : std::filesystem::path();
}

std::string database_entry_name(const std::filesystem::path& live) {
  std::string name = live.filename().string();
  if (name.empty() || !is_valid_utf8(name)) return "velmora.db";
  return name;
}

Result<UniqueFd> create_private_file(const std::filesystem::path& path) {
  // O_EXCL refuses an existing name, symbolic links included. The fchmod below restores bits the
  // umask took: 0277 would leave 0400.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return os_failure("dosya oluşturma", errno);
  if (::fchmod(fd.get(), 0600) != 0) return os_failure("dosya izni", errno);
  return fd;
}

std::string immutable_uri(const std::filesystem::path& path) {
  std::string uri = "file:";
  // Bytes are unsigned so that non-ASCII ones format as two hex digits. "/a b?.db" becomes
  // "file:/a%20b%3F.db?immutable=1"; a bare "?" would start the query part early.
  for (const unsigned char c : path.string()) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) uri += static_cast<char>(c);
    else uri += fmt::format("%{:02X}", c);
  }
  return uri + "?immutable=1";
}

Status copy_database(sqlite3* source, const std::filesystem::path& to) {
  // SQLite opens this empty file as a new database, so the copy has the private mode from its
  // first byte. A later failure leaves the file behind for the caller to remove.
  if (auto made = create_private_file(to); !made) return std::unexpected(made.error());
  auto dest = RawConnection::open(to.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (!dest) return std::unexpected(dest.error());
  // Declared after dest, so on an early return the backup is finished before its destination
  // connection closes.
  auto backup = OnlineBackup::begin(dest->get(), source);
  if (!backup) return std::unexpected(backup.error());
  for (;;) {
    auto done = backup->step(-1);
    if (!done) return std::unexpected(done.error());
    if (*done) break;
    ::usleep(10'000);
  }
  return backup->finish();
}

Status copy_file_content(const std::filesystem::path& from, int to_fd) {
  const UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return os_failure("kopyalanacak dosya", errno);
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) return os_failure("kopyalanacak dosya", errno);
  // The size is read once and the kernel may copy less than asked, so the loop counts down. Null
  // offsets advance both descriptors' own positions. A source that shrinks meanwhile gives 0 and
  // is reported as EIO; an empty one copies nothing.
  for (off_t left = info.st_size; left > 0;) {
    const ssize_t n = ::copy_file_range(in.get(), nullptr, to_fd, nullptr, static_cast<std::size_t>(left), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return os_failure("dosya kopyalama", n < 0 ? errno : EIO);
    left -= n;
  }
  return {};
}

void report(std::string_view line) { fmt::print(stderr, "{}\n", line); }

// The error number arrives by value, so the output done by report cannot change it before the
// description is looked up.
std::unexpected<Error> os_failure(std::string_view step, int error) {
  report(fmt::format("Yedek/geri yükleme: {}: {}", step, os_error_message(error)));
  return fail(os_error_description(error));
}

SmallPageCache::SmallPageCache(db::Connection& conn) : conn_(conn) {
  auto size = conn_.query_row("PRAGMA cache_size", [](const db::Statement& s) { return s.column_i64(0); });
  // A negative cache_size counts KiB, so -2048 is 2 MiB whatever the page size. The old size is
  // remembered only once the change has succeeded.
  if (size && conn_.execute_batch("PRAGMA cache_size = -2048")) size_ = *size;
}

SmallPageCache::~SmallPageCache() {
  if (size_) (void)conn_.execute_batch(fmt::format("PRAGMA cache_size = {}", *size_));
}

}  // namespace velmora::backup::detail
