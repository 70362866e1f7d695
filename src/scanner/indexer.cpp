#include "scanner/indexer.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/utf8.hpp"
#include "db/db_handle.hpp"
#include "scanner/file_index.hpp"
#include "scanner/file_types.hpp"
#include "scanner/paths.hpp"
#include "scanner/rows.hpp"
#include "wedding/repository.hpp"

namespace velmora::scanner {
namespace {

using Identity = std::pair<dev_t, ino_t>;

// Files written by one upsert statement (see upsert_files).
constexpr std::size_t kUpsertRows = 50;

struct WalkedFile {
  std::string path;
  std::string name;
  std::string extension;
  std::int64_t size;
  std::string_view type;
  std::string id;      // the row's id: the one it had, or a new one
  bool known = false;  // the wedding had a row for this path before the pass
};

struct OwnFolder {
  std::string id;
  std::string path;
  bool reachable = false;
};

// Walked files handed from the walking thread to the writing one, a chunk at a time.
class FileFeed {
 public:
  void put(std::vector<WalkedFile> chunk) {
    {
      std::lock_guard lock(mutex_);
      chunks_.push_back(std::move(chunk));
    }
    ready_.notify_one();
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_one();
  }

  // The next chunk, waiting for it; none once the walk is over.
  std::optional<std::vector<WalkedFile>> take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !chunks_.empty() || closed_; });
    if (chunks_.empty()) return std::nullopt;
    std::vector<WalkedFile> chunk = std::move(chunks_.front());
    chunks_.pop_front();
    return chunk;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::vector<WalkedFile>> chunks_;
  bool closed_ = false;
};

// A depth-first walk over directory descriptors: one fstatat per entry at most, as
// `find` does, and no path resolution beyond the names read. The wedding's folders are
// opened first, so that whether each can be reached is known before the walk starts.
class Walker {
 public:
  Walker(std::set<Identity> foreign, FileFeed& feed) : foreign_(std::move(foreign)), feed_(feed) {}
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;
  ~Walker() {
    for (OpenedFolder& folder : opened_)
      if (folder.dir != nullptr) ::closedir(folder.dir);
  }

  // Opens one of the wedding's folders for the walk; false when it cannot be opened or listed.
  bool open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    DIR* dir = ::fstat(fd, &st) == 0 ? ::fdopendir(fd) : nullptr;
    if (dir == nullptr) {
      ::close(fd);
      return false;
    }
    std::string text = path;
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    opened_.push_back({dir, {st.st_dev, st.st_ino}, std::move(text)});
    return true;
  }

  // The subfolders met on the walk that could not be read; complete once walk_all is over.
  [[nodiscard]] const std::vector<std::string>& unreadable() const { return unreadable_; }

  // Walks the opened folders in order, hands their files to the feed and closes it; ends
  // early when asked to stop.
  void walk_all(std::stop_token stop) {
    stop_ = std::move(stop);
    for (OpenedFolder& folder : opened_) {
      DIR* dir = std::exchange(folder.dir, nullptr);
      if (visited_.insert(folder.identity).second) walk(dir, folder.path);
      else ::closedir(dir);  // nested inside a folder of this wedding already walked
    }
    if (!chunk_.empty()) feed_.put(std::move(chunk_));
    feed_.close();
  }

 private:
  static constexpr int kMaxDepth = 256;

  struct OpenedFolder {
    DIR* dir;
    Identity identity;
    std::string path;
  };

  void found(WalkedFile file) {
    chunk_.push_back(std::move(file));
    if (chunk_.size() == kIndexBatchRows) feed_.put(std::exchange(chunk_, {}));
  }

  // Takes ownership of `dir`.
  void walk(DIR* dir, std::string& path, int depth = 0) {
    const std::size_t base = path.size();
    while (const dirent* entry = ::readdir(dir)) {
      if (stop_.stop_requested()) break;
      const std::string_view name = entry->d_name;
      if (name == "." || name == ".." || !is_indexed_name(name)) continue;
      path.resize(base);
      path += '/';
      path += name;
      if (!is_valid_utf8(name)) {
        std::fprintf(stderr, "UTF-8 olmayan dosya adı atlandı: %s\n", repair_utf8(path).c_str());
        continue;
      }
      unsigned char type = entry->d_type;
      struct stat st {};
      bool have_stat = false;
      if (type == DT_UNKNOWN) {
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        have_stat = true;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
      }
      if (type == DT_REG) {
        if (!have_stat && ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode)) continue;
        std::string extension = file_extension(name);
        const std::string_view file_type = file_type_for_extension(extension);
        const auto size = static_cast<std::int64_t>(st.st_size);
        found({path, std::string(name), std::move(extension), size, file_type});
      } else if (type == DT_DIR && depth < kMaxDepth) {
        const int child =
            ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
          // A subfolder that is there but cannot be read leaves the counts partial.
          if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) unreadable_.push_back(repair_utf8(path));
          continue;
        }
        struct stat dir_st {};
        DIR* child_dir = nullptr;
        if (::fstat(child, &dir_st) != 0 || foreign_.contains({dir_st.st_dev, dir_st.st_ino}) ||
            !visited_.insert({dir_st.st_dev, dir_st.st_ino}).second ||
            (child_dir = ::fdopendir(child)) == nullptr) {
          ::close(child);
          continue;
        }
        walk(child_dir, path, depth + 1);
      }
    }
    path.resize(base);
    ::closedir(dir);
  }

  std::vector<std::string> unreadable_;
  std::set<Identity> foreign_;
  std::set<Identity> visited_;
  std::vector<OpenedFolder> opened_;
  FileFeed& feed_;
  std::vector<WalkedFile> chunk_;
  std::stop_token stop_;
};

// Each of the wedding's folders as its text (without trailing "/") and in its resolved
// form: where other weddings' folders inside it are looked for. Asks the file system
// (the resolving of a folder on a dead mount can stall): never under the lock.
std::set<std::string> own_folder_forms(const std::vector<OwnFolder>& own) {
  std::set<std::string> forms;
  for (const OwnFolder& f : own) {
    std::string text(f.path);
    while (text.size() > 1 && text.ends_with('/')) text.pop_back();
    forms.insert(normalize_path(text));
    forms.insert(std::move(text));
  }
  return forms;
}

// The other weddings' folders that lie inside one of this wedding's folders (by their
// text or by the folder's resolved form), by identity, so that the walk can pass them.
// Only those can be met on the walk; the rest are not even looked at.
std::set<Identity> nested_foreign_folders(const std::set<std::string>& own_forms,
                                          const std::vector<std::string>& foreign) {
  std::set<Identity> ids;
  for (const std::string& p : foreign) {
    const bool inside = std::any_of(own_forms.begin(), own_forms.end(),
                                    [&](const std::string& o) { return is_within_comparable(p, o); });
    struct stat st {};
    if (inside && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ids.insert({st.st_dev, st.st_ino});
  }
  return ids;
}

// The folders of other weddings that lie inside one of the wedding's own folders by their
// text, each found through the index on the path (a range from "<folder>/" up to
// "<folder>0", "0" being the character after "/") rather than by reading every folder of
// the register for every wedding indexed.
Result<std::vector<std::string>> foreign_folders_inside(db::Connection& conn, std::string_view wedding_id,
                                                        const std::set<std::string>& own_forms) {
  auto stmt = conn.prepare(
      "SELECT path FROM wedding_folders WHERE (path = ?1 OR (path >= ?2 AND path < ?3)) AND wedding_id != ?4");
  if (!stmt) return std::unexpected(stmt.error());
  std::set<std::string> found;
  for (const std::string& form : own_forms) {
    if (form.empty() || form == "/") return list_wedding_folder_paths(conn, wedding_id, true);
    if (auto bound = stmt->bind_all(form, form + "/", form + "0", wedding_id); !bound)
      return std::unexpected(bound.error());
    for (std::string& path : collect_texts(*stmt)) found.insert(std::move(path));
    if (auto reset = stmt->reset(); !reset) return std::unexpected(reset.error());
  }
  return std::vector<std::string>(found.begin(), found.end());
}

Result<std::vector<OwnFolder>> read_own_folders(db::Connection& conn, std::string_view wedding_id) {
  auto stmt = conn.prepare("SELECT id, path FROM wedding_folders WHERE wedding_id = ?1");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = stmt->bind(1, wedding_id); !bound) return std::unexpected(bound.error());
  return collect_all<OwnFolder>(*stmt, [](const db::Statement& s) -> Result<OwnFolder> {
    auto id = s.column_text(0);
    if (!id) return std::unexpected(id.error());
    auto path = s.column_text(1);
    if (!path) return std::unexpected(path.error());
    return OwnFolder{std::move(*id), std::move(*path)};
  });
}

Status mark_folders(db::Connection& conn, const std::vector<OwnFolder>& folders, const std::string& now) {
  return db::in_savepoint(conn, [&](db::Connection& c) -> Status {
    for (const OwnFolder& f : folders) {
      auto done = f.reachable
                      ? c.execute("UPDATE wedding_folders SET accessible = 1, last_scan = ?2 WHERE id = ?1",
                                  f.id, now)
                      : c.execute("UPDATE wedding_folders SET accessible = 0 WHERE id = ?1", f.id);
      if (!done) return std::unexpected(done.error());
    }
    return {};
  });
}

// The wedding's rows before this pass, by path: a file indexed before keeps its id, and
// the rows whose file is gone are found among them afterwards.
using KnownRows = std::unordered_map<std::string, std::string>;

Result<KnownRows> read_known_rows(db::Connection& conn, std::string_view wedding_id) {
  auto stmt = conn.prepare("SELECT id, full_path FROM file_index WHERE wedding_id = ?1");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = stmt->bind(1, wedding_id); !bound) return std::unexpected(bound.error());
  std::vector<IndexedFile> rows = collect_indexed_files(*stmt);
  KnownRows known;
  known.reserve(rows.size());
  for (IndexedFile& row : rows) known.emplace(std::move(row.full_path), std::move(row.id));
  return known;
}

// Fills `bytes` from the system's random source in one go; false when it cannot.
bool fill_random(std::span<unsigned char> bytes) {
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
    else if (errno != EINTR) return false;
  }
  return true;
}

// `count` new random UUID v4 ids in ascending order, drawn together rather than with a
// system call each. The files are written in walk order; handing them ascending ids puts
// the ids of one batch side by side in the index on `id`, so that a commit rewrites a few
// of its pages instead of about one page per row.
std::vector<std::string> sorted_new_ids(std::size_t count) {
  std::vector<unsigned char> bytes(count * 16);
  const bool drawn = fill_random(bytes);
  std::vector<std::array<unsigned char, 16>> raw(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto& id = raw[i];
    if (drawn) std::memcpy(id.data(), bytes.data() + 16 * i, id.size());
    else uuid_generate_random(id.data());
    id[6] = static_cast<unsigned char>((id[6] & 0x0F) | 0x40);  // version 4
    id[8] = static_cast<unsigned char>((id[8] & 0x3F) | 0x80);  // RFC 4122 variant
  }
  std::ranges::sort(raw);  // the order of the bytes is the order of the lower-case hex texts
  std::vector<std::string> ids;
  ids.reserve(count);
  for (const auto& id : raw) {
    char text[37];
    uuid_unparse_lower(id.data(), text);
    ids.emplace_back(text, 36);
  }
  return ids;
}

// Hands the files that had no row their new ids, ascending in walk order.
void give_new_ids(std::vector<WalkedFile>& files) {
  std::vector<std::string> ids = sorted_new_ids(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) files[i].id = std::move(ids[i]);
}

// A file indexed before whose row still holds what the walk found needs only its time
// written; this statement does that and changes nothing otherwise (the row may have been
// edited or removed while the lock was free), leaving the rest to the upsert. It takes
// the upsert's parameters.
constexpr std::string_view kRefreshIndexedAtSql =
    "UPDATE file_index SET indexed_at = ?8 WHERE id = ?1 AND wedding_id = ?2 AND full_path = ?3 "
    "AND filename IS ?4 AND extension IS ?5 AND size_bytes IS ?6 AND file_type IS ?7";

// Binds the file's eight values, in the order of the upsert, from ?first on.
Status bind_file(db::Statement& stmt, int first, const WalkedFile& f, std::string_view wedding_id,
                 const std::string& now) {
  Status status;
  const auto bind = [&](const auto&... values) {
    ((status = status ? stmt.bind(first++, values) : status), ...);
  };
  bind(f.id, wedding_id, f.path, f.name, f.extension, f.size, f.type, now);
  return status;
}

// The upsert of `rows` files in one statement: the same text with a group of eight
// parameters per file.
std::string upsert_rows_sql(std::size_t rows) {
  constexpr std::string_view kOneRow = "(?1,?2,?3,?4,?5,?6,?7,?8)";
  std::string groups;
  for (std::size_t r = 0; r < rows; ++r) groups += r == 0 ? "(?,?,?,?,?,?,?,?)" : ",(?,?,?,?,?,?,?,?)";
  std::string sql(kUpsertFileIndexSql);
  sql.replace(sql.find(kOneRow), kOneRow.size(), groups);
  return sql;
}

// Upserts the files kUpsertRows at a time. A statement for several rows costs SQLite much
// less than one per row (each statement keeps a journal of the pages it changes), and one
// of a few dozen rows is still quick to prepare.
Status upsert_files(db::Connection& conn, std::span<const WalkedFile* const> files, std::string_view wedding_id,
                    const std::string& now) {
  std::optional<db::Statement> stmt;
  std::size_t stmt_rows = 0;
  for (std::size_t start = 0; start < files.size(); start += kUpsertRows) {
    const auto group = files.subspan(start, std::min(kUpsertRows, files.size() - start));
    if (group.size() != stmt_rows) {
      auto prepared = conn.prepare(upsert_rows_sql(group.size()));
      if (!prepared) return std::unexpected(prepared.error());
      stmt.emplace(std::move(*prepared));
      stmt_rows = group.size();
    }
    for (std::size_t i = 0; i < group.size(); ++i)
      if (auto bound = bind_file(*stmt, static_cast<int>(8 * i + 1), *group[i], wedding_id, now); !bound)
        return bound;
    if (auto ran = stmt->step(); !ran) return std::unexpected(ran.error());
    if (auto reset = stmt->reset(); !reset) return reset;
  }
  return {};
}

// Writes one batch in one savepoint: the time of each file indexed before whose row is
// unchanged, then the upsert of all the others.
Status write_batch(db::Connection& conn, std::string_view wedding_id, const std::string& now,
                   std::span<const WalkedFile> files) {
  return db::in_savepoint(conn, [&](db::Connection& c) -> Status {
    auto refresh = c.prepare(kRefreshIndexedAtSql);
    if (!refresh) return std::unexpected(refresh.error());
    std::vector<const WalkedFile*> upserts;
    for (const WalkedFile& f : files) {
      if (f.known) {
        if (auto bound = bind_file(*refresh, 1, f, wedding_id, now); !bound) return bound;
        auto ran = refresh->step();
        if (!ran) return std::unexpected(ran.error());
        if (auto reset = refresh->reset(); !reset) return reset;
        if (c.changes() > 0) continue;
      }
      upserts.push_back(&f);
    }
    return upsert_files(c, upserts, wedding_id, now);
  });
}

// Gathers the walked files and writes them in savepoints of kIndexBatchRows, as many
// batches in one transaction as fit in kLockSlice under the lock, which is let go in
// between. Fewer, larger commits write each changed index page to the journal once
// instead of once per small batch; the fair lock still lets a waiting command in after
// at most one slice.
class BatchWriter {
 public:
  BatchWriter(const AppState& state, std::string_view wedding_id, const std::string& now)
      : state_(state), wedding_id_(wedding_id), now_(now) {}

  Status add(WalkedFile file) {
    pending_.push_back(std::move(file));
    return pending_.size() < kPendingRows ? Status{} : flush();
  }

  Status flush() {
    if (pending_.empty()) return {};
    // The first rows make the pass a run of writes (see DbHandle::BulkWrites); a pass that
    // writes none (an empty folder) leaves the commits' checkpoints alone.
    if (!bulk_) bulk_.emplace(*state_.db);
    bulk_->wrote(pending_.size());
    std::size_t at = 0;
    while (at < pending_.size()) {
      auto guard = state_.db->lock();
      const auto started = std::chrono::steady_clock::now();
      Status written = db::in_savepoint(guard.conn(), [&](db::Connection& c) -> Status {
        do {
          const std::size_t n = std::min(kIndexBatchRows, pending_.size() - at);
          if (auto ok = write_batch(c, wedding_id_, now_, std::span(pending_).subspan(at, n)); !ok) return ok;
          at += n;
        } while (at < pending_.size() && std::chrono::steady_clock::now() - started < kLockSlice);
        return {};
      });
      if (!written) {
        pending_.clear();
        return written;
      }
    }
    pending_.clear();
    return {};
  }

 private:
  static constexpr std::size_t kPendingRows = 8 * kIndexBatchRows;
  static constexpr auto kLockSlice = std::chrono::milliseconds(20);

  const AppState& state_;
  std::string_view wedding_id_;
  const std::string& now_;
  std::vector<WalkedFile> pending_;
  std::optional<db::DbHandle::BulkWrites> bulk_;  // from the first rows to the end of the pass
};

// The ids of the rows whose file is gone among those the walk did not meet, asked of the
// file system with the lock let go. Rows under a folder that could not be reached this
// time are kept: whether their files are gone cannot be told.
nlohmann::json vanished_rows(const KnownRows& unmet, const std::vector<OwnFolder>& folders) {
  nlohmann::json gone = nlohmann::json::array();
  for (const auto& [path, id] : unmet) {
    const bool unreachable_folder = std::any_of(folders.begin(), folders.end(), [&](const OwnFolder& f) {
      return !f.reachable && is_within_comparable(path, f.path);
    });
    if (!unreachable_folder && path_presence(path) == Presence::vanished) gone.push_back(id);
  }
  return gone;
}

// Deletes the rows of vanished_rows in one statement.
Status sweep_vanished(db::Connection& conn, const nlohmann::json& gone) {
  if (gone.empty()) return {};
  return as_status(
      conn.execute("DELETE FROM file_index WHERE id IN (SELECT value FROM json_each(?1))", gone.dump()));
}

}  // namespace

Result<records::FolderScanResult> index_wedding_files(const AppState& state, std::string_view wedding_id,
                                                      const Clock& clock) {
  records::FolderScanResult result{std::string(wedding_id), 0, 0, 0, 0, {}};
  std::vector<OwnFolder> folders;
  std::vector<std::string> foreign;
  KnownRows known;
  {
    auto guard = state.db->lock();
    auto own = read_own_folders(guard.conn(), wedding_id);
    if (!own) return std::unexpected(own.error());
    folders = std::move(*own);
  }
  const std::set<std::string> own_forms = own_folder_forms(folders);
  {
    auto guard = state.db->lock();
    auto nested = foreign_folders_inside(guard.conn(), wedding_id, own_forms);
    if (!nested) return std::unexpected(nested.error());
    foreign = std::move(*nested);
    auto rows = read_known_rows(guard.conn(), wedding_id);
    if (!rows) return std::unexpected(rows.error());
    known = std::move(*rows);
  }

  FileFeed feed;
  Walker walker(nested_foreign_folders(own_forms, foreign), feed);
  for (OwnFolder& folder : folders) {
    folder.reachable = walker.open(folder.path);
    if (!folder.reachable) result.inaccessible_paths.push_back(folder.path);
  }
  const std::string now = now_rfc3339(clock);

  // The walk goes on in a thread of its own while the files indexed before are written;
  // the new ones follow once it is over, when their ids can be handed out in walk order.
  // A wedding with no rows yet has nothing to write during the walk: it walks here, without
  // a thread of its own (an import indexes thousands of new, mostly empty, folders).
  BatchWriter writer(state, wedding_id, now);
  std::vector<WalkedFile> fresh;
  {
    std::jthread walking;
    if (known.empty()) walker.walk_all({});
    else walking = std::jthread([&walker](std::stop_token stop) { walker.walk_all(std::move(stop)); });
    while (std::optional chunk = feed.take()) {
      for (WalkedFile& f : *chunk) {
        ++result.files_found;
        result.total_bytes += static_cast<std::uint64_t>(f.size);
        if (f.type == "photo") ++result.photos;
        if (f.type == "video") ++result.videos;
        auto row = known.extract(f.path);  // what is left of `known` at the end was not met
        if (!row) {
          fresh.push_back(std::move(f));
          continue;
        }
        f.id = std::move(row.mapped());
        f.known = true;
        if (auto written = writer.add(std::move(f)); !written) return std::unexpected(written.error());
      }
    }
  }
  give_new_ids(fresh);
  for (WalkedFile& f : fresh)
    if (auto written = writer.add(std::move(f)); !written) return std::unexpected(written.error());
  if (auto written = writer.flush(); !written) return std::unexpected(written.error());

  for (const std::string& path : walker.unreadable()) result.inaccessible_paths.push_back(path);

  const nlohmann::json gone = vanished_rows(known, folders);
  // The folders' marks, the sweep and the status in one commit: an import indexes
  // thousands of new folders, most of them with nothing else to write.
  auto guard = state.db->lock();
  const Status finished = db::in_savepoint(guard.conn(), [&](db::Connection& c) -> Status {
    if (auto marked = mark_folders(c, folders, now); !marked) return marked;
    if (auto swept = sweep_vanished(c, gone); !swept) return swept;
    // Counts with a folder or subfolder left out are partial: the wedding keeps its
    // status until a pass reads everything.
    if (!result.inaccessible_paths.empty()) return {};
    const std::string_view status = result.files_found == 0 ? "indexed" : "ready";
    return wedding::set_wedding_status(c, wedding_id, status, clock);
  });
  if (!finished) return std::unexpected(finished.error());
  return result;
}

}  // namespace velmora::scanner
