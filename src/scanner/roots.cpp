/*
 * Keeps the watched roots and the wedding folders that depend on them, and reports which disks and
 * folders can be reached. Removing a root deletes the folders inside it, then the weddings left
 * without a folder, then imported folders that lie in no remaining root. Containment is judged on
 * lexical_path forms throughout, so both sides of a comparison must be built with it. Functions
 * given a connection rely on the caller's hold on the database; those given a DbHandle take the
 * lock themselves and ask the file system only while it is free, so their caller must not hold it.
 */
#include "scanner/roots.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string>

#include "core/ids.hpp"
#include "db/db_handle.hpp"
#include "scanner/paths.hpp"
#include "scanner/rows.hpp"
#include "wedding/repository.hpp"

namespace velmora::scanner {
namespace {

constexpr std::string_view kRootsSql = "SELECT id, path, added_at FROM watched_roots ORDER BY added_at DESC";

// The query must select id, wedding_id and path in that order, as the callers here do, because one
// collector reads the rows of them all.
Result<std::vector<FolderRow>> read_folder_rows(db::Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  return collect_folder_rows(*stmt);
}

// Deletes the weddings among `touched` that have no folder left; answers how many.
Result<std::uint64_t> delete_weddings_without_folders(db::Connection& conn,
                                                      const std::set<std::string>& touched) {
  std::uint64_t deleted = 0;
  // Runs after the folder rows are deleted, so the count shows what is really left. A wedding with
  // folders in two roots survives the removal of one of them.
  for (const std::string& wedding_id : touched) {
    auto left = conn.query_row(
        "SELECT COUNT(*) FROM wedding_folders WHERE wedding_id = ?1",
        [](const db::Statement& s) { return s.column_i64(0); }, wedding_id);
    if (!left) return std::unexpected(left.error());
    if (*left != 0) continue;
    if (auto gone = wedding::delete_wedding_cascade(conn, wedding_id); !gone)
      return std::unexpected(gone.error());
    ++deleted;
  }
  return deleted;
}

// Deletes the given folder rows; answers the weddings that lost one.
Result<std::set<std::string>> delete_folder_rows(db::Connection& conn, const std::vector<FolderRow>& rows) {
  // A set, so a wedding that loses three folders is checked for leftovers once, not three times.
  std::set<std::string> touched;
  for (const FolderRow& row : rows) {
    if (auto gone = conn.execute("DELETE FROM wedding_folders WHERE id = ?1", row.id); !gone)
      return std::unexpected(gone.error());
    touched.insert(row.wedding_id);
  }
  return touched;
}

}  // namespace

Result<std::vector<records::WatchedRoot>> query_watched_roots(db::Connection& conn) {
  auto stmt = conn.prepare(kRootsSql);
  if (!stmt) return std::unexpected(stmt.error());
  return collect_watched_roots(*stmt);
}

// Adding a path that is already watched returns the stored root with its old id and date, and
// nothing is written. A new path is stored exactly as given; its form for containment is worked
// out on reading.
Result<records::WatchedRoot> insert_watched_root(db::Connection& conn, std::string_view path,
                                                 const Clock& clock) {
  auto roots = query_watched_roots(conn);
  if (!roots) return std::unexpected(roots.error());
  if (auto found = find_root_by_path(std::move(*roots), path)) return std::move(*found);
  records::WatchedRoot root{new_uuid_v4(), std::string(path), now_rfc3339(clock)};
  auto stored = conn.execute("INSERT INTO watched_roots (id, path, added_at) VALUES (?1,?2,?3)", root.id,
                             root.path, root.added_at);
  if (!stored) return std::unexpected(stored.error());
  return root;
}

Result<records::RemoveWatchedRootResult> delete_watched_root(db::Connection& conn, std::string_view id) {
  auto roots = query_watched_roots(conn);
  if (!roots) return std::unexpected(roots.error());
  auto root = find_root_by_id(std::move(*roots), id);
  if (!root) return fail("İzlenen klasör bulunamadı");

  // One savepoint spans the folders, the weddings, the root row and the purge, which opens its own
  // savepoint nested in this one.
  return db::in_savepoint(conn, [&](db::Connection& c) -> Result<records::RemoveWatchedRootResult> {
    auto rows = read_folder_rows(c, "SELECT id, wedding_id, path FROM wedding_folders");
    if (!rows) return std::unexpected(rows.error());
    const std::string root_form = lexical_path(root->path);
    // What stays in the list is what gets deleted. The origin of a folder is not asked here: any
    // folder inside the root goes, imported or not, while the later purge touches imports alone.
    std::erase_if(*rows, [&](const FolderRow& row) {
      return !is_within_comparable(lexical_path(row.path), root_form);
    });
    auto touched = delete_folder_rows(c, *rows);
    if (!touched) return std::unexpected(touched.error());
    auto projects = delete_weddings_without_folders(c, *touched);
    if (!projects) return std::unexpected(projects.error());
    // Must come before the purge, which reads the roots again. When the last root is removed the
    // purge then finds none and deletes nothing; with the row still there, it would delete
    // imported folders lying outside this root.
    if (auto gone = c.execute("DELETE FROM watched_roots WHERE id = ?1", root->id); !gone)
      return std::unexpected(gone.error());
    auto purged = purge_detached_folders(c);
    if (!purged) return std::unexpected(purged.error());
    // Weddings come first here, folders second. If the root held 3 folders and emptied 1 wedding,
    // and the purge took 2 folders and 1 wedding, the result is {2, 5}.
    return records::RemoveWatchedRootResult{*projects + purged->projects, rows->size() + purged->folders};
  });
}

namespace {

// The imported folders that lie inside no watched root, judged by their text as the walk
// found them (a folder reached through a link inside a root belongs to that root). With
// no root at all, none.
Result<std::vector<FolderRow>> detached_import_rows(db::Connection& conn) {
  auto roots = query_watched_roots(conn);
  if (!roots) return std::unexpected(roots.error());
  // Without this return, the test below would find no root holding any row, and every imported
  // folder would count as detached.
  if (roots->empty()) return std::vector<FolderRow>{};
  std::vector<std::string> root_forms;
  for (const auto& root : *roots) root_forms.push_back(lexical_path(root.path));
  auto rows = read_folder_rows(conn, "SELECT id, wedding_id, path FROM wedding_folders WHERE origin = 'import'");
  if (!rows) return std::unexpected(rows.error());
  std::erase_if(*rows, [&](const FolderRow& row) {
    const std::string form = lexical_path(row.path);
    return std::any_of(root_forms.begin(), root_forms.end(),
                       [&](const std::string& root) { return is_within_comparable(form, root); });
  });
  return rows;
}

// The weddings that the next import could not bring back whole: a delivery or a message
// session points at them.
Result<std::set<std::string>> weddings_with_history(db::Connection& conn) {
  // Sessions may carry no wedding, so the null ones are filtered out; UNION already merges a
  // wedding found in both tables.
  auto stmt = conn.prepare(
      "SELECT wedding_id FROM deliveries UNION "
      "SELECT wedding_id FROM message_sessions WHERE wedding_id IS NOT NULL");
  if (!stmt) return std::unexpected(stmt.error());
  const auto ids = collect_texts(*stmt);
  return std::set<std::string>(ids.begin(), ids.end());
}

// Gone for good: stat answers ENOENT or ENOTDIR while the folder's parent is there (a
// disk that is not attached takes the parent with it).
bool really_gone(const std::string& path) {
  // A folder that is merely unreachable, such as one with refused access, stops here. A bare name
  // has an empty parent and is never taken as gone.
  if (path_presence(path) != Presence::vanished) return false;
  const auto parent = folder_parent_path(path);
  return parent && !parent->empty() && is_directory(*parent);
}

}  // namespace

// Deletes detached imports, but keeps those of weddings with history unless their id is in
// `gone_folder_ids`. The ids only lift that protection: a listed folder that lies inside a root,
// or was not imported, is not touched.
Result<PurgeCounts> purge_detached_folders(db::Connection& conn, const std::set<std::string>& gone_folder_ids) {
  return db::in_savepoint(conn, [&](db::Connection& c) -> Result<PurgeCounts> {
    auto rows = detached_import_rows(c);
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty()) return PurgeCounts{};
    auto history = weddings_with_history(c);
    if (!history) return std::unexpected(history.error());
    std::erase_if(*rows, [&](const FolderRow& row) {
      return history->contains(row.wedding_id) && !gone_folder_ids.contains(row.id);
    });
    auto touched = delete_folder_rows(c, *rows);
    if (!touched) return std::unexpected(touched.error());
    auto projects = delete_weddings_without_folders(c, *touched);
    if (!projects) return std::unexpected(projects.error());
    // The list was already narrowed to the deleted rows, so its size is the folder count.
    return PurgeCounts{rows->size(), *projects};
  });
}

// Works in two locked steps with the file system checks between them, so a slow disk does not hold
// up the database.
Result<PurgeCounts> purge_detached_folders(db::DbHandle& db) {
  std::vector<FolderRow> kept_unless_gone;
  {
    auto guard = db.lock();
    auto rows = detached_import_rows(guard.conn());
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty()) return PurgeCounts{};
    auto history = weddings_with_history(guard.conn());
    if (!history) return std::unexpected(history.error());
    // Only folders of weddings with history need a look at the disk; the other detached ones are
    // deleted whether or not they still exist.
    for (FolderRow& row : *rows)
      if (history->contains(row.wedding_id)) kept_unless_gone.push_back(std::move(row));
  }
  std::set<std::string> gone;  // asked of the file system with the lock let go
  for (const FolderRow& row : kept_unless_gone)
    if (really_gone(row.path)) gone.insert(row.id);
  auto guard = db.lock();
  // The rows, roots and history are read afresh under this lock, so a folder that came under a
  // root in the meantime is kept. Only the set of gone ids is carried over.
  return purge_detached_folders(guard.conn(), gone);
}

namespace {

// Which mounted volumes answered in time: a path on a volume that did not (a dead
// network share) is reported inaccessible without touching it.
class Reachability {
 public:
  void add_volume(std::string mount_point, bool alive) {
    volumes_.push_back({std::move(mount_point), alive});
  }

  // The longest mount point holding the path decides. With "/" alive and "/mnt/nas" dead,
  // "/mnt/nas/a" matches both, 8 characters beat 1, and the answer is false without a stat that
  // could hang. A path on no known volume is simply asked of the file system.
  [[nodiscard]] bool reachable(const std::string& path) const {
    const Volume* best = nullptr;
    for (const Volume& v : volumes_)
      if (is_within_comparable(path, v.mount_point) &&
          (!best || v.mount_point.size() > best->mount_point.size()))
        best = &v;
    if (best && !best->alive) return false;
    return path_presence(path) == Presence::present;
  }

 private:
  struct Volume {
    std::string mount_point;
    bool alive;
  };
  std::vector<Volume> volumes_;
};

struct FolderLine {
  std::string id;
  std::string path;
  bool accessible = true;
  std::optional<std::string> label;
  std::string wedding_id;
};

Result<FolderLine> read_folder_line(const db::Statement& s) {
  FolderLine line;
  // The positions belong to the SELECT in list_disk_status: id, path and wedding_id must be text,
  // while columns 2 and 3 may be null.
  for (auto [index, target] : {std::pair{0, &line.id}, {1, &line.path}, {4, &line.wedding_id}}) {
    auto text = s.column_text(index);
    if (!text) return std::unexpected(text.error());
    *target = std::move(*text);
  }
  auto flag = s.column_opt_i64(2);
  if (!flag) return std::unexpected(flag.error());
  // A null flag counts as accessible; only a stored 0 marks the folder as out of reach.
  line.accessible = flag->value_or(1) != 0;
  auto label = s.column_opt_text(3);
  if (!label) return std::unexpected(label.error());
  line.label = std::move(*label);
  return line;
}

}  // namespace

// Lists volumes first, then roots, then folders. The order matters: reachability needs the volumes
// known beforehand, and a path already listed is not repeated, so a root that is itself a mount
// point appears only as a volume.
Result<std::vector<records::DiskStatus>> list_disk_status(db::DbHandle& db, const platform::Volumes& volumes) {
  std::vector<records::WatchedRoot> roots;
  std::vector<FolderLine> folders;
  {
    // Only the rows are read under the lock; every question to the file system waits
    // until it is let go.
    auto guard = db.lock();
    auto read_roots = query_watched_roots(guard.conn());
    if (!read_roots) return std::unexpected(read_roots.error());
    roots = std::move(*read_roots);
    auto stmt = guard.conn().prepare(
        "SELECT wf.id, wf.path, wf.accessible, wf.label, wf.wedding_id\n"
        "FROM wedding_folders wf ORDER BY wf.path");
    if (!stmt) return std::unexpected(stmt.error());
    auto read_folders = collect_all<FolderLine>(*stmt, read_folder_line);
    if (!read_folders) return std::unexpected(read_folders.error());
    folders = std::move(*read_folders);
  }

  std::vector<records::DiskStatus> out;
  std::set<std::string> listed;
  Reachability reach;
  for (const platform::Volume& volume : volumes.list()) {
    const std::string mount = path_text(volume.mount_point);
    const auto space = volumes.space(volume.mount_point);
    // A volume that gives no space figures is taken as dead, and paths on it are not touched
    // below. Recorded before the duplicate check, so a repeated mount point still counts here.
    reach.add_volume(mount, space.has_value());
    if (!listed.insert(mount).second) continue;
    records::DiskStatus line{std::nullopt, mount,    space.has_value(), fmt::format("Yerel Disk ({})", mount),
                             std::nullopt, "volume", std::nullopt,      std::nullopt};
    if (space) {
      line.total_bytes = space->total_bytes;
      line.available_bytes = space->available_bytes;
    }
    out.push_back(std::move(line));
  }

  std::vector<std::string> root_forms;
  for (const auto& root : roots) {
    const std::string form = lexical_path(root.path);
    // Kept even when the root is skipped as already listed, since its folders must still be
    // recognised as inside a root.
    root_forms.push_back(form);
    if (!listed.insert(form).second) continue;
    out.push_back({root.id, root.path, reach.reachable(form), "İzlenen klasör", std::nullopt, "watched_root",
                   std::nullopt, std::nullopt});
  }
  for (FolderLine& folder : folders) {
    const std::string form = lexical_path(folder.path);
    const bool inside = std::any_of(root_forms.begin(), root_forms.end(), [&](const std::string& root) {
      return is_within_comparable(form, root);
    });
    // A folder outside the roots is dropped before its form is inserted; one equal to a listed
    // root or volume is left out too.
    if (!inside || !listed.insert(form).second) continue;
    // A folder already marked inaccessible in the database is reported so without a stat.
    const bool accessible = folder.accessible && reach.reachable(form);
    out.push_back({std::move(folder.id), std::move(folder.path), accessible, std::move(folder.label),
                   std::move(folder.wedding_id), "wedding_folder", std::nullopt, std::nullopt});
  }
  return out;
}

}  // namespace velmora::scanner
