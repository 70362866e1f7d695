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
#include "text/phone.hpp"
#include "text/turkish.hpp"
#include "text/unicode.hpp"
#include "wedding/contacts.hpp"
#include "wedding/folders.hpp"
#include "wedding/repository.hpp"

namespace velmora::scanner {
namespace {

using Text = std::optional<std::string>;

constexpr std::string_view kImportedFolderLabel = "Otomatik keşif";

// What the folder's name says, and whether its date came from the name itself (outside
// the wedding workspace a date may come from the folder's time or from today).
struct NameParse {
  ParsedFolderName parsed;
  bool date_from_name = true;
};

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

Status update_folder_row(db::Connection& conn, const std::string& folder_id, const std::string& folder,
                         std::string_view name, bool accessible) {
  return as_status(
      conn.execute("UPDATE wedding_folders SET path = ?2, accessible = ?3, label = ?4 WHERE id = ?1",
                   folder_id, folder, accessible ? 1 : 0, name));
}

// The couple the folder names: its contact file first, then its name.
FolderCouple folder_couple(const std::optional<NameParse>& parse, const std::optional<records::ContactFile>& contact) {
  static const records::ContactFile kNone{};
  const records::ContactFile& c = contact ? *contact : kNone;
  const Text parsed_bride = parse ? parse->parsed.bride_name : std::nullopt;
  const Text parsed_groom = parse ? parse->parsed.groom_name : std::nullopt;
  return {first_of({&c.client, &c.bride_name, &c.bride, &parsed_bride}),
          first_of({&c.groom_name, &c.groom, &parsed_groom})};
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
  const Text name_date = date_from_folder_text(name, clock);

  const Text date = first_of({&c.date, &parsed_date, &name_date});
  Text venue = non_blank(first_of({&c.project, &c.location, &c.venue}));
  if (!venue) venue = non_blank(parsed_venue);
  const auto [bride, groom] = folder_couple(parse, contact);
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

// The new wedding's fields; its folder is added beside it.
records::CreateWeddingInput new_wedding_input(std::string_view name, const std::string& date, bool wedding_mode,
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
    auto couple = folder_couple(parse, contact);
    input.bride_name = std::move(couple.bride);
    input.groom_name = std::move(couple.groom);
  } else {
    input.bride_name = c.client;
  }
  input.email_primary =
      first_of({&c.email_primary, &c.email}).value_or(std::string(wedding::PLACEHOLDER_EMAIL));
  input.phone_primary =
      first_of({&c.phone_primary, &c.phone}).value_or(std::string(wedding::PLACEHOLDER_PHONE));
  return input;
}

}  // namespace

Status import_project_folder(const AppState& state, const std::string& folder, std::string_view name,
                             bool wedding_mode, records::ScanResult& result, ImportRegister& reg,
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
  const FolderCouple couple = folder_couple(parse, contact);
  const bool accessible = path_presence(folder) == Presence::present;

  // The match is made with the lock let go and checked again once it is taken: when
  // another command changed the rows meanwhile, the register is read anew and the folder
  // matched again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const FolderMatch match = reg.match(folder, *date, couple);
    std::string matched_wedding;
    std::string folder_id;
    {
      auto guard = state.db->lock();
      db::Connection& conn = guard.conn();
      if (!ImportRegister::still_holds(conn, match, folder)) {
        auto fresh = ImportRegister::read(conn);
        if (!fresh) return std::unexpected(fresh.error());
        reg = std::move(*fresh);
        continue;
      }

      if (std::holds_alternative<New>(match)) {
        const records::CreateWeddingInput input = new_wedding_input(name, *date, wedding_mode, parse, contact);
        auto created = db::in_savepoint(conn, [&](db::Connection& c) -> Result<std::pair<std::string, std::string>> {
          auto wedding = wedding::create_wedding_record(c, input, clock);
          if (!wedding) return std::unexpected(wedding.error());
          auto added = wedding::insert_wedding_folder(c, wedding->id, folder, kImportedFolderLabel, accessible);
          if (!added) return std::unexpected(added.error());
          if (auto marked = mark_imported(c, wedding->id, folder); !marked) return std::unexpected(marked.error());
          return std::pair{wedding->id, added->id};
        });
        if (!created) return std::unexpected(created.error());
        const bool has_contact = input.email_primary != wedding::PLACEHOLDER_EMAIL ||
                                 text::normalize_phone(input.phone_primary) != wedding::PLACEHOLDER_PHONE;
        reg.note_new_wedding(created->first, created->second, folder, *date,
                             {input.bride_name, input.groom_name}, has_contact);
        result.discovered_ids.push_back(created->first);
        ++result.discovered;
        return {};
      }

      auto written = db::in_savepoint(conn, [&](db::Connection& c) -> Status {
        bool refresh = true;
        if (const auto* m = std::get_if<Moved>(&match)) {
          matched_wedding = m->wedding_id;
          folder_id = m->folder_id;
          if (auto ok = update_folder_row(c, m->folder_id, folder, name, accessible); !ok) return ok;
        } else if (const auto* r = std::get_if<Registered>(&match)) {
          matched_wedding = r->wedding_id;
          folder_id = r->folder_id;
          if (r->stored_path != folder) {
            if (auto ok = update_folder_row(c, r->folder_id, folder, name, accessible); !ok) return ok;
          } else {
            refresh = parse.has_value() || contact.has_value();
          }
        } else {
          matched_wedding = std::get<FolderlessWedding>(match).wedding_id;
          auto inserted = wedding::insert_wedding_folder(c, matched_wedding, folder, name, accessible);
          if (!inserted) return std::unexpected(inserted.error());
          folder_id = inserted->id;
          if (auto ok = mark_imported(c, matched_wedding, folder); !ok) return ok;
        }
        return refresh ? refresh_wedding(c, matched_wedding, parse, contact, name, clock) : Status{};
      });
      if (!written) return written;
    }
    reg.note_folder(matched_wedding, folder_id, folder);
    (void)index_wedding_files(state, matched_wedding, clock);
    ++result.updated;
    return {};
  }
  ++result.skipped;  // the register kept changing under the pass: the next pass takes it
  return {};
}

}  // namespace velmora::scanner
