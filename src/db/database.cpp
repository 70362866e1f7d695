#include "db/database.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::db {
namespace {

constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

// WAL with synchronous NORMAL syncs at checkpoints rather than at every commit: the file
// cannot be corrupted, a power cut may lose the last commits, and a long folder scan
// (a commit every 150 files) does not wait on the disk at each one. The page cache of
// 64 MiB (SQLite's default is 2 MiB) holds the indexes a large folder scan inserts into
// at random places; a backup or a restore, which reads every page once, makes it small
// for its own time.
constexpr const char* kPragmas = R"(PRAGMA foreign_keys = ON;
        PRAGMA journal_mode = WAL;
        PRAGMA busy_timeout = 5000;
        PRAGMA synchronous = NORMAL;
        PRAGMA cache_size = -65536;)";

// The database holds passwords and customer data: only its owner may read it. A missing
// file is created 0600 before SQLite opens it, so that SQLite gives its -wal and -shm
// files the same mode; files left by an older version are tightened.
void make_private(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::fchmod(fd, 0600);
    ::close(fd);
  }
}

void tighten_companions(const std::string& path) {
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string companion = path + suffix;
    struct stat st{};
    if (::stat(companion.c_str(), &st) == 0 && (st.st_mode & 0777) != 0600)
      ::chmod(companion.c_str(), 0600);
  }
}

}  // namespace

Result<Connection> open_database(const std::filesystem::path& path) {
  const std::string file = path.string();
  if (file.find('\0') == std::string::npos) make_private(file);
  auto conn = Connection::open(file, kOpenFlags);
  if (!conn) {
    // Its kind and detail stay SQLite's; the text says which step failed.
    Error failed = std::move(conn.error());
    failed.message = "Failed to open SQLite database: " + failed.message;
    return std::unexpected(std::move(failed));
  }
  if (auto ok = conn->execute_batch(kPragmas); !ok) return std::unexpected(ok.error());
  tighten_companions(file);
  if (auto ok = create_schema(*conn); !ok) return std::unexpected(ok.error());
  return conn;
}

}  // namespace velmora::db
