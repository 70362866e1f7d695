// restore_backup: every check of the archive comes before the live database is touched;
// then one lock hold puts the backup in place through the live connection.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "backup/backup.hpp"
#include "backup/backup_files.hpp"
#include "core/os_error.hpp"
#include "core/product_names.hpp"
#include "db/database.hpp"
#include "db/sqlite.hpp"
#include "records/files.hpp"

namespace velmora::backup {

namespace fs = std::filesystem;
using namespace detail;

namespace {

constexpr std::string_view kInvalidArchive = "Geçersiz yedek arşivi";
constexpr std::string_view kUnsoundDatabase = "Yedek veritabanı bozuk veya uyumsuz";
constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};
// Room kept free beyond the files the restore writes.
constexpr std::uint64_t kSpareBytes = 64ull << 20;

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ZipCloser>;
using ArchiveEntry = std::unique_ptr<zip_file_t, ZipFileCloser>;

// Our own text for the user, the reader's on stderr.
std::unexpected<Error> refuse(std::string_view text, std::string_view detail) {
  report(fmt::format("Yedek geri yüklenmedi: {}", detail));
  return fail(std::string(text));
}

// The archive, read-only, its central directory checked against the local headers.
Result<Archive> open_archive(const fs::path& src) {
  struct stat info {};
  if (::stat(src.c_str(), &info) != 0) return fail("Yedek dosyası bulunamadı");
  UniqueFd fd(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return os_failure("yedek dosyasının açılması", errno);
  int error = 0;
  zip_t* archive = zip_fdopen(fd.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) {
    zip_error_t detail;
    zip_error_init_with_code(&detail, error);
    auto refused = refuse(kInvalidArchive, zip_error_strerror(&detail));
    zip_error_fini(&detail);
    return refused;
  }
  fd.release();  // the archive owns it now
  return Archive(archive);
}

struct ChosenEntries {
  std::optional<zip_uint64_t> manifest;  // exactly "manifest.json"
  std::optional<zip_uint64_t> database;  // the last name ending in one of the database names
};

ChosenEntries choose_entries(zip_t* archive) {
  ChosenEntries chosen;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!raw) continue;
    const std::string_view name(raw);
    if (name == "manifest.json") chosen.manifest = static_cast<zip_uint64_t>(i);
    else if (name.ends_with(kDatabaseFileName) || name.ends_with(kFormerDatabaseFileName))
      chosen.database = static_cast<zip_uint64_t>(i);
  }
  return chosen;
}

Result<ArchiveEntry> open_entry(zip_t* archive, zip_uint64_t index) {
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (!file) return refuse(kInvalidArchive, zip_strerror(archive));
  return ArchiveEntry(file);
}

// Reads up to `size` bytes (fewer only at the entry's end).
Result<std::size_t> read_entry(zip_file_t* file, char* data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const zip_int64_t n = zip_fread(file, data + got, size - got);
    if (n < 0) return refuse(kInvalidArchive, zip_file_strerror(file));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// The manifest, inflating no more than the reader accepts.
Result<records::BackupManifest> read_manifest(zip_t* archive, zip_uint64_t index) {
  auto entry = open_entry(archive, index);
  if (!entry) return std::unexpected(entry.error());
  std::string text(records::kBackupManifestMaxBytes + 1, '\0');
  auto got = read_entry(entry->get(), text.data(), text.size());
  if (!got) return std::unexpected(got.error());
  text.resize(*got);
  return records::backup_manifest_from_json(text);
}

// Streams the database entry into `to`: its SQLite header first, then the free space
// checked, then the rest, never more than the entry declares.
Status extract_database(zip_t* archive, zip_uint64_t index, const fs::path& live, const fs::path& to) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
    return refuse(kInvalidArchive, zip_strerror(archive));
  const std::uint64_t declared = stat.size;
  if (declared < kSqliteHeader.size()) return refuse(kUnsoundDatabase, fmt::format("{} bayt", declared));

  auto entry = open_entry(archive, index);
  if (!entry) return std::unexpected(entry.error());
  constexpr std::size_t kBuffer = 1 << 20;
  auto buffer = std::make_unique<char[]>(kBuffer);
  auto head = read_entry(entry->get(), buffer.get(), kSqliteHeader.size());
  if (!head) return std::unexpected(head.error());
  if (std::string_view(buffer.get(), *head) != kSqliteHeader)
    return refuse(kUnsoundDatabase, "SQLite başlığı yok");

  struct stat live_info {};
  const std::uint64_t live_size = ::stat(live.c_str(), &live_info) == 0 ? live_info.st_size : 0;
  struct statvfs space {};
  if (::statvfs(live.parent_path().c_str(), &space) != 0) return os_failure("boş alanın okunması", errno);
  const std::uint64_t free_bytes = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
  if (free_bytes < 2 * declared + live_size + kSpareBytes)
    return fail("Yedeği geri yüklemek için diskte yeterli boş alan yok");

  auto out = create_private_file(to);
  if (!out) return std::unexpected(out.error());
  std::uint64_t total = 0;
  std::size_t pending = *head;
  for (;;) {
    for (std::size_t done = 0; done < pending;) {
      const ssize_t n = ::write(out->get(), buffer.get() + done, pending - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return os_failure("veritabanının çıkarılması", n < 0 ? errno : EIO);
      done += static_cast<std::size_t>(n);
    }
    total += pending;
    // Asks for one byte more than declared: a longer entry is refused, and the read
    // that meets the end checks the CRC.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBuffer, declared - total + 1));
    const zip_int64_t n = zip_fread(entry->get(), buffer.get(), want);
    if (n < 0) return refuse(kInvalidArchive, zip_file_strerror(entry->get()));
    if (n == 0) break;
    if (total + static_cast<std::uint64_t>(n) > declared)
      return refuse(kInvalidArchive, fmt::format("giriş {} bayttan uzun", declared));
    pending = static_cast<std::size_t>(n);
  }
  if (total != declared) return refuse(kInvalidArchive, fmt::format("giriş {} / {} bayt", total, declared));
  return {};
}

// The extracted file opened read-only and untouched: sound ("quick_check" ok) and ours
// (the tables settings and weddings). Its page size is answered.
Result<int> check_database(const fs::path& file) {
  auto conn = RawConnection::open(immutable_uri(file), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!conn) return refuse(kUnsoundDatabase, conn.error().message);
  sqlite3_db_config(conn->get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(conn->get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  std::vector<std::string> answers;
  const auto collect = [](void* out, int columns, char** values, char**) {
    auto& list = *static_cast<std::vector<std::string>*>(out);
    for (int i = 0; i < columns; ++i) list.emplace_back(values[i] ? values[i] : "NULL");
    return 0;
  };
  char* error = nullptr;
  const int rc = sqlite3_exec(conn->get(),
                              "PRAGMA quick_check;"
                              "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN ('settings', 'weddings');"
                              "PRAGMA page_size;",
                              collect, &answers, &error);
  const std::string detail = error ? error : "";
  sqlite3_free(error);
  if (rc != SQLITE_OK) return refuse(kUnsoundDatabase, detail);
  if (answers.size() != 3 || answers[0] != "ok" || answers[1] != "2")
    return refuse(kUnsoundDatabase, fmt::format("denetim: {}", fmt::join(answers, " | ")));
  return std::stoi(answers[2]);
}

// The backup API cannot write into a WAL database of another page size: the extracted
// copy takes the live one's.
Status convert_page_size(const fs::path& file, int page_size) {
  auto conn = RawConnection::open(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (!conn) return refuse(kUnsoundDatabase, conn.error().message);
  const std::string sql = fmt::format("PRAGMA journal_mode = DELETE; PRAGMA page_size = {}; VACUUM;", page_size);
  if (auto ok = conn->execute(sql.c_str()); !ok) return refuse(kUnsoundDatabase, ok.error().message);
  return {};
}

int page_size_of(db::Connection& conn) {
  auto size = conn.query_row("PRAGMA page_size", [](const db::Statement& s) { return s.column_i64(0); });
  return size ? static_cast<int>(*size) : 0;
}

// "{db}.pre-restore-{UTC}.bak", or with "-1", "-2", ... before ".bak" when taken.
fs::path safety_copy_path(const fs::path& live, const Clock& clock) {
  const std::tm t = utc_tm(clock.now());
  const std::string base = fmt::format("{}.pre-restore-{:04}{:02}{:02}{:02}{:02}{:02}", live.string(),
                                       t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  fs::path candidate = base + ".bak";
  std::error_code ec;
  for (int n = 1; fs::symlink_status(candidate, ec).type() != fs::file_type::not_found; ++n)
    candidate = fmt::format("{}-{}.bak", base, n);
  return candidate;
}

// The safety copy, under the lock. Once the log is checkpointed and emptied, the file
// alone is the live state (every write goes through the connection whose lock is held)
// and the kernel copies it; it is published at once and synced after the lock is let go
// (the answer: the file to sync). While readers keep the log from emptying, SQLite's
// online backup makes it, synced.
Result<std::optional<PendingFile>> make_safety_copy(db::Connection& conn, const fs::path& live,
                                                    const fs::path& safety) {
  auto busy = conn.query_row("PRAGMA wal_checkpoint(TRUNCATE)", [](const db::Statement& s) { return s.column_i64(0); });
  if (busy && *busy == 0) {
    auto file = PendingFile::create(safety);
    if (!file) return std::unexpected(file.error());
    if (auto copied = copy_file_content(live, file->fd()); !copied) return std::unexpected(copied.error());
    if (auto published = file->publish(); !published) return std::unexpected(published.error());
    return std::optional<PendingFile>(std::move(*file));
  }
  report("Geri yükleme: günlük boşaltılamadı, güvenlik kopyası SQLite ile alınıyor");
  if (auto copied = copy_database(conn.raw(), safety); !copied) {
    std::error_code ec;
    fs::remove(safety, ec);
    return std::unexpected(copied.error());
  }
  return std::optional<PendingFile>();
}

// One lock hold: the safety copy, the backup's pages through the live connection in one
// transaction, the schema brought up to date. Then, with the lock let go, the safety
// copy synced and the log copied into the file beside the other writers; the log is
// emptied under the lock again, with little left to copy.
Status put_in_place(db::DbHandle& db, const fs::path& live, const fs::path& extracted, const Clock& clock) {
  auto source = RawConnection::open(immutable_uri(extracted), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!source) return refuse(kUnsoundDatabase, source.error().message);

  std::optional<PendingFile> unsynced;
  {
    auto guard = db.lock();
    const SmallPageCache small(guard.conn());
    const fs::path safety = safety_copy_path(live, clock);
    auto copy = make_safety_copy(guard.conn(), live, safety);
    if (!copy) return std::unexpected(copy.error());
    if (*copy) unsynced.emplace(std::move(**copy));
    // Until the backup's pages are committed the live data is as it was, and its safety
    // copy is not needed.
    const auto unchanged = [&](const Error& error) {
      report(fmt::format("Yedek geri yüklenmedi, veritabanı değişmedi: {}", error.message));
      std::error_code ec;
      fs::remove(safety, ec);
      return std::unexpected(error);
    };
    auto backup = OnlineBackup::begin(guard->raw(), source->get());
    if (!backup) return unchanged(backup.error());
    auto done = backup->step(-1);
    if (!done) return unchanged(done.error());
    if (!*done) return unchanged(db::sqlite_failure(SQLITE_BUSY, sqlite3_errstr(SQLITE_BUSY)).error());
    if (auto finished = backup->finish(); !finished) return unchanged(finished.error());
    if (auto schema = db::create_schema(guard.conn()); !schema)
      report(fmt::format("Geri yükleme: şema güncellenemedi: {}", schema.error().message));
  }

  if (unsynced && ::fsync(unsynced->fd()) != 0)
    report(fmt::format("Geri yükleme: güvenlik kopyası diske yazılamadı: {}", os_error_message(errno)));
  if (auto copier = RawConnection::open(live.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX); copier)
    (void)copier->execute("PRAGMA wal_checkpoint(PASSIVE);");
  auto guard = db.lock();
  auto truncated = guard->query_row("PRAGMA wal_checkpoint(TRUNCATE)",
                                    [](const db::Statement& s) { return s.column_i64(0); });
  if (!truncated || *truncated != 0)
    report(truncated ? "Geri yükleme: günlük boşaltılamadı, yeniden başlatmada uygulanacak"
                     : fmt::format("Geri yükleme: günlük boşaltılamadı: {}", truncated.error().message));
  return {};
}

}  // namespace

Result<records::RestoreResult> restore_backup(db::DbHandle& db, std::string_view src_path, const Clock& clock) {
  const std::lock_guard exclusive(backup_restore_mutex());
  auto archive = open_archive(fs::path(src_path));
  if (!archive) return std::unexpected(archive.error());

  const ChosenEntries chosen = choose_entries(archive->get());
  std::optional<records::BackupManifest> manifest;
  if (chosen.manifest) {
    auto read = read_manifest(archive->get(), *chosen.manifest);
    if (!read) return std::unexpected(read.error());
    manifest = std::move(*read);
  }
  if (!manifest) return fail("Yedek manifest.json içermiyor");
  if (manifest->version >= 2) return fail("Bu yedek daha yeni bir sürümle oluşturulmuş");
  if (!chosen.database) return fail("Yedek veritabanı dosyası bulunamadı");

  const fs::path live = live_database_file(db);
  struct stat info {};
  if (live.empty() || ::stat(live.c_str(), &info) != 0)
    return fail(fmt::format("Veritabanı bulunamadı: {}", live.string()));

  // The scratch folder, a killed restore's leftover removed first, goes on every path.
  const fs::path scratch = live.parent_path() / "restore_tmp";
  std::error_code ec;
  fs::remove_all(scratch, ec);
  if (::mkdir(scratch.c_str(), 0700) != 0) return os_failure("geçici klasör", errno);
  const RemoveOnExit remove_scratch(scratch);
  ::chmod(scratch.c_str(), 0700);

  const fs::path extracted = scratch / database_entry_name(live);
  if (auto ok = extract_database(archive->get(), *chosen.database, live, extracted); !ok)
    return std::unexpected(ok.error());
  archive->reset();

  auto page_size = check_database(extracted);
  if (!page_size) return std::unexpected(page_size.error());
  const int live_page_size = [&] {
    auto guard = db.lock();
    return page_size_of(guard.conn());
  }();
  if (live_page_size > 0 && *page_size != live_page_size) {
    if (auto ok = convert_page_size(extracted, live_page_size); !ok) return std::unexpected(ok.error());
    if (auto again = check_database(extracted); !again) return std::unexpected(again.error());
  }

  if (auto ok = put_in_place(db, live, extracted, clock); !ok) return std::unexpected(ok.error());
  return records::RestoreResult{};
}

}  // namespace velmora::backup
