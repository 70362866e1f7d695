#include "scanner/import.hpp"

#include <fmt/format.h>

#include <optional>
#include <variant>
#include <vector>

#include "db/db_handle.hpp"
#include "scanner/contact.hpp"
#include "scanner/folder_names.hpp"
#include "scanner/indexer.hpp"
#include "scanner/paths.hpp"
#include "scanner/rows.hpp"
#include "text/turkish.hpp"
#include "text/unicode.hpp"
#include "wedding/contacts.hpp"
#include "wedding/folders.hpp"
#include "wedding/repository.hpp"

namespace velmora::scanner {
namespace {

using Text = std::optional<std::string>;

// What the folder's name says, and whether its date came from the name itself (outside
// the wedding workspace a date may come from the folder's time or from today).
struct NameParse {
  ParsedFolderName parsed;
  bool date_from_name = true;
};

struct Registered {
  std::string wedding_id;
  std::string folder_id;
  std::string stored_path;
};
struct Moved {
  std::string wedding_id;
  std::string folder_id;
};
struct FolderlessWedding {
  std::string wedding_id;
};
struct New {};
using FolderMatch = std::variant<Registered, Moved, FolderlessWedding, New>;

Text first_of(std::initializer_list<const Text*> candidates) {
  for (const Text* c : candidates)
    if (*c) return *c;
  return std::nullopt;
}

Text non_blank(Text value) {
  if (value && text::is_blank(*value)) return std::nullopt;
  return value;
}

std::optional<NameParse> parse_name(const std::string& folder, std::string_view name, bool wedding_mode,
                                    const Clock& clock) {
  if (wedding_mode) {
    auto parsed = parse_folder_name(name, clock);
    if (!parsed) return std::nullopt;
    return NameParse{std::move(*parsed), true};
  }
  const std::string_view t = text::trim(name);
  if (t.empty() || is_ignored_folder_name(t)) return std::nullopt;
  const std::string title = text::title_case_turkish(t);
  if (auto dated = parse_dated_folder_name(t)) {
    const std::string_view label = text::trim(dated->label);
    return NameParse{{dated->date, label.empty() ? title : text::title_case_turkish(label), {}, {}}, true};
  }
  if (auto date = date_from_folder_text(t, clock)) return NameParse{{*date, title, {}, {}}, true};
  if (auto date = folder_fs_date(folder)) return NameParse{{*date, title, {}, {}}, false};
  const std::tm today = local_tm(clock, clock.now());
  return NameParse{{fmt::format("{:04}-{:02}-{:02}", today.tm_year + 1900, today.tm_mon + 1, today.tm_mday),
                    title,
                    {},
                    {}},
                   false};
}

std::vector<FolderRow> read_rows(db::Connection& conn, std::string_view sql,
                                 std::optional<std::string_view> key = std::nullopt) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return {};
  if (key && !stmt->bind(1, *key)) return {};
  return collect_folder_rows(*stmt);
}

FolderMatch match_folder(db::Connection& conn, const std::string& folder, const std::string& date,
                         ResolvedPaths& resolved) {
  const std::string np = normalize_path(folder);

  auto exact = read_rows(conn, "SELECT id, wedding_id, path FROM wedding_folders WHERE path = ?1", folder);
  if (!exact.empty()) return Registered{exact.front().wedding_id, exact.front().id, folder};

  for (FolderRow& row : read_rows(conn, "SELECT id, wedding_id, path FROM wedding_folders"))
    if (resolved.of(row.path) == np) return Registered{row.wedding_id, row.id, row.path};

  // A folder of a wedding of the same date that has vanished (stat says it is gone,
  // not merely out of reach) is taken to be this folder renamed or moved.
  std::vector<FolderRow> vanished = read_rows(conn,
                                              "SELECT wf.id, wf.wedding_id, wf.path FROM wedding_folders wf\n"
                                              "         JOIN weddings w ON w.id = wf.wedding_id\n"
                                              "         WHERE w.date = ?1",
                                              date);
  std::erase_if(vanished, [&](const FolderRow& row) {
    return path_presence(row.path) != Presence::vanished || resolved.of(row.path) == np;
  });
  const auto parent = folder_parent_path(folder);
  std::vector<const FolderRow*> same_parent;
  for (const FolderRow& row : vanished)
    if (folder_parent_path(row.path) == parent) same_parent.push_back(&row);
  if (same_parent.size() == 1) return Moved{same_parent.front()->wedding_id, same_parent.front()->id};
  if (vanished.size() == 1) {
    // Only when its parent is still there: a folder on a disk that is not attached has
    // vanished together with its parent and must not be taken over.
    const auto old_parent = folder_parent_path(vanished.front().path);
    if (old_parent && !old_parent->empty() && is_directory(*old_parent))
      return Moved{vanished.front().wedding_id, vanished.front().id};
  }

  auto stmt = conn.prepare(
      "SELECT w.id FROM weddings w\n"
      "         LEFT JOIN wedding_folders wf ON wf.wedding_id = w.id\n"
      "         WHERE w.date = ?1\n"
      "         GROUP BY w.id\n"
      "         HAVING COUNT(wf.id) = 0");
  if (stmt && stmt->bind(1, date)) {
    const auto ids = collect_texts(*stmt);
    if (ids.size() == 1) return FolderlessWedding{ids.front()};
  }
  return New{};
}

Status update_folder_row(db::Connection& conn, const std::string& folder_id, const std::string& folder,
                         std::string_view name) {
  const int accessible = path_presence(folder) == Presence::present ? 1 : 0;
  return as_status(
      conn.execute("UPDATE wedding_folders SET path = ?2, accessible = ?3, label = ?4 WHERE id = ?1",
                   folder_id, folder, accessible, name));
}

Status mark_imported(db::Connection& conn, const std::string& wedding_id, const std::string& folder) {
  return as_status(
      conn.execute("UPDATE wedding_folders SET origin = 'import' WHERE wedding_id = ?1 AND path = ?2",
                   wedding_id, folder));
}

Status refresh_wedding(db::Connection& conn, const std::string& wedding_id,
                       const std::optional<NameParse>& parse,
                       const std::optional<records::ContactFile>& contact, std::string_view name,
                       const Clock& clock) {
  static const records::ContactFile kNone{};
  const records::ContactFile& c = contact ? *contact : kNone;
  const Text parsed_date = parse && parse->date_from_name ? Text(parse->parsed.date) : std::nullopt;
  const Text parsed_venue = parse ? Text(parse->parsed.venue) : std::nullopt;
  const Text parsed_bride = parse ? parse->parsed.bride_name : std::nullopt;
  const Text parsed_groom = parse ? parse->parsed.groom_name : std::nullopt;
  const Text name_date = date_from_folder_text(name, clock);

  const Text date = first_of({&c.date, &parsed_date, &name_date});
  Text venue = non_blank(first_of({&c.project, &c.location, &c.venue}));
  if (!venue) venue = non_blank(parsed_venue);
  const Text bride = first_of({&c.client, &c.bride_name, &c.bride, &parsed_bride});
  const Text groom = first_of({&c.groom_name, &c.groom, &parsed_groom});
  if (!date && !venue && !bride && !groom) return {};
  return as_status(
      conn.execute("UPDATE weddings SET\n"
                   "            date = COALESCE(?2, date),\n"
                   "            time = COALESCE(?3, time),\n"
                   "            venue = COALESCE(?4, venue),\n"
                   "            bride_name = COALESCE(?5, bride_name),\n"
                   "            groom_name = COALESCE(?6, groom_name),\n"
                   "            updated_at = ?7\n"
                   "         WHERE id = ?1",
                   wedding_id, date, c.time, venue, bride, groom, now_rfc3339(clock)));
}

records::CreateWeddingInput new_wedding_input(const std::string& folder, std::string_view name,
                                              const std::string& date, bool wedding_mode,
                                              const std::optional<NameParse>& parse,
                                              const std::optional<records::ContactFile>& contact) {
  static const records::ContactFile kNone{};
  const records::ContactFile& c = contact ? *contact : kNone;
  records::CreateWeddingInput input;
  input.date = date;
  input.time = c.time;
  input.venue =
      first_of({&c.project, &c.location, &c.venue}).value_or(parse ? parse->parsed.venue : std::string(name));
  if (wedding_mode) {
    const Text parsed_bride = parse ? parse->parsed.bride_name : std::nullopt;
    const Text parsed_groom = parse ? parse->parsed.groom_name : std::nullopt;
    input.bride_name = first_of({&c.client, &c.bride_name, &c.bride, &parsed_bride});
    input.groom_name = first_of({&c.groom_name, &c.groom, &parsed_groom});
  } else {
    input.bride_name = c.client;
  }
  input.email_primary =
      first_of({&c.email_primary, &c.email}).value_or(std::string(wedding::PLACEHOLDER_EMAIL));
  input.phone_primary =
      first_of({&c.phone_primary, &c.phone}).value_or(std::string(wedding::PLACEHOLDER_PHONE));
  input.folder_path = folder;
  input.folder_label = "Otomatik keşif";
  return input;
}

}  // namespace

const std::string& ResolvedPaths::of(const std::string& path) {
  auto [it, inserted] = resolved_.try_emplace(path);
  if (inserted) it->second = normalize_path(path);
  return it->second;
}

Status import_project_folder(const AppState& state, const std::string& folder, std::string_view name,
                             bool wedding_mode, records::ScanResult& result, ResolvedPaths& resolved,
                             const Clock& clock) {
  const auto parse = parse_name(folder, name, wedding_mode, clock);
  const auto contact = find_contact_file(folder);

  Text date = contact ? contact->date : std::nullopt;
  if (!date && parse) date = parse->parsed.date;
  if (!date) date = date_from_folder_text(name, clock);
  if (!date) date = folder_fs_date(folder);
  if (!date || date->empty()) {
    ++result.skipped;
    return {};
  }

  std::string matched_wedding;
  {
    auto guard = state.db->lock();
    db::Connection& conn = guard.conn();
    const FolderMatch match = match_folder(conn, folder, *date, resolved);

    if (std::holds_alternative<New>(match)) {
      auto created = db::in_savepoint(conn, [&](db::Connection& c) -> Result<std::string> {
        auto wedding = wedding::create_wedding_record(
            c, new_wedding_input(folder, name, *date, wedding_mode, parse, contact), clock);
        if (!wedding) return std::unexpected(wedding.error());
        if (auto marked = mark_imported(c, wedding->id, folder); !marked)
          return std::unexpected(marked.error());
        return wedding->id;
      });
      if (!created) return std::unexpected(created.error());
      result.discovered_ids.push_back(*created);
      ++result.discovered;
      return {};
    }

    auto written = db::in_savepoint(conn, [&](db::Connection& c) -> Status {
      bool refresh = true;
      if (const auto* m = std::get_if<Moved>(&match)) {
        matched_wedding = m->wedding_id;
        if (auto ok = update_folder_row(c, m->folder_id, folder, name); !ok) return ok;
      } else if (const auto* r = std::get_if<Registered>(&match)) {
        matched_wedding = r->wedding_id;
        if (r->stored_path != folder) {
          if (auto ok = update_folder_row(c, r->folder_id, folder, name); !ok) return ok;
        } else {
          refresh = parse.has_value() || contact.has_value();
        }
      } else {
        matched_wedding = std::get<FolderlessWedding>(match).wedding_id;
        auto inserted = wedding::insert_wedding_folder(c, matched_wedding, folder, name);
        if (!inserted) return std::unexpected(inserted.error());
        if (auto ok = mark_imported(c, matched_wedding, folder); !ok) return ok;
      }
      return refresh ? refresh_wedding(c, matched_wedding, parse, contact, name, clock) : Status{};
    });
    if (!written) return written;
  }
  (void)index_wedding_files(state, matched_wedding, clock);
  ++result.updated;
  return {};
}

}  // namespace velmora::scanner
