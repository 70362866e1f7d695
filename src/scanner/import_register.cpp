#include "scanner/import_register.hpp"

#include <array>

#include "scanner/paths.hpp"
#include "scanner/rows.hpp"
#include "text/turkish.hpp"
#include "text/unicode.hpp"
#include "wedding/contacts.hpp"

namespace velmora::scanner {
namespace {

using Text = std::optional<std::string>;

bool is_placeholder_or_empty(const Text& value, std::string_view placeholder) {
  return !value || text::is_blank(*value) || text::trim(*value) == placeholder;
}

std::optional<std::string> folded_name(const Text& name) {
  if (!name || text::is_blank(*name)) return std::nullopt;
  return text::fold_turkish(text::trim(*name));
}

Result<std::int64_t> count_of(db::Connection& conn, std::string_view sql, std::string_view key) {
  return conn.query_row(sql, [](const db::Statement& s) { return s.column_i64(0); }, key);
}

}  // namespace

Result<ImportRegister> ImportRegister::read(db::Connection& conn) {
  ImportRegister reg;
  auto weddings = conn.prepare(
      "SELECT id, date, bride_name, groom_name, email_primary, phone_primary, email_secondary, phone_secondary "
      "FROM weddings");
  if (!weddings) return std::unexpected(weddings.error());
  for (;;) {
    auto more = weddings->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto id = weddings->column_text(0);
    auto date = weddings->column_text(1);
    if (!id || !date) continue;
    Wedding w{std::move(*date), {}, false, 0};
    std::array<Text, 6> texts;
    for (int i = 0; i < 6; ++i) texts[i] = weddings->column_opt_text(2 + i).value_or(std::nullopt);
    w.couple = {texts[0], texts[1]};
    w.has_contact = !is_placeholder_or_empty(texts[2], wedding::PLACEHOLDER_EMAIL) ||
                    !is_placeholder_or_empty(texts[3], wedding::PLACEHOLDER_PHONE) ||
                    !is_placeholder_or_empty(texts[4], wedding::PLACEHOLDER_EMAIL) ||
                    !is_placeholder_or_empty(texts[5], wedding::PLACEHOLDER_PHONE);
    reg.weddings_.emplace(std::move(*id), std::move(w));
  }
  auto folders = conn.prepare("SELECT id, wedding_id, path FROM wedding_folders");
  if (!folders) return std::unexpected(folders.error());
  for (FolderRow& row : collect_folder_rows(*folders)) {
    reg.folders_.push_back({std::move(row.id), std::move(row.wedding_id), std::move(row.path)});
    reg.index_folder(reg.folders_.size() - 1);
  }
  for (const auto& [id, w] : reg.weddings_)
    if (w.folders == 0) reg.folderless_by_date_[w.date].insert(id);
  return reg;
}

void ImportRegister::index_folder(std::size_t i) {
  const Folder& f = folders_[i];
  resolved_.resize(folders_.size());
  by_path_.try_emplace(f.path, i);
  by_id_.try_emplace(f.id, i);
  auto w = weddings_.find(f.wedding_id);
  if (w == weddings_.end()) return;
  ++w->second.folders;
  folders_by_date_[w->second.date].push_back(i);
}

const std::string& ImportRegister::resolved(std::size_t i) {
  if (!resolved_[i]) resolved_[i] = normalize_path(folders_[i].path);
  return *resolved_[i];
}

bool ImportRegister::may_take_over(const Wedding& old, const FolderCouple& couple) const {
  if (!old.has_contact) return true;
  const auto old_bride = folded_name(old.couple.bride);
  const auto old_groom = folded_name(old.couple.groom);
  for (const Text* name : {&couple.bride, &couple.groom}) {
    const auto folded = folded_name(*name);
    if (folded && (folded == old_bride || folded == old_groom)) return true;
  }
  return false;
}

FolderMatch ImportRegister::match(const std::string& folder, const std::string& date, const FolderCouple& couple) {
  if (auto exact = by_path_.find(folder); exact != by_path_.end()) {
    const Folder& f = folders_[exact->second];
    return Registered{f.wedding_id, f.id, folder};
  }
  const std::string np = normalize_path(folder);
  for (; resolved_upto_ < folders_.size(); ++resolved_upto_)
    by_resolved_.try_emplace(resolved(resolved_upto_), resolved_upto_);
  if (auto same = by_resolved_.find(np); same != by_resolved_.end()) {
    const Folder& f = folders_[same->second];
    return Registered{f.wedding_id, f.id, f.path};
  }

  // A folder of a wedding of the same date that has vanished (stat says it is gone, not
  // merely out of reach) is taken to be this folder renamed or moved.
  std::vector<std::size_t> vanished;
  if (auto dated = folders_by_date_.find(date); dated != folders_by_date_.end()) {
    for (std::size_t i : dated->second)
      if (path_presence(folders_[i].path) == Presence::vanished && resolved(i) != np) vanished.push_back(i);
  }
  const auto parent = folder_parent_path(folder);
  std::vector<std::size_t> same_parent;
  for (std::size_t i : vanished)
    if (folder_parent_path(folders_[i].path) == parent) same_parent.push_back(i);
  std::optional<std::size_t> taken;
  if (same_parent.size() == 1) {
    taken = same_parent.front();
  } else if (vanished.size() == 1) {
    // Only when its parent is still there: a folder on a disk that is not attached has
    // vanished together with its parent and must not be taken over.
    const auto old_parent = folder_parent_path(folders_[vanished.front()].path);
    if (old_parent && !old_parent->empty() && is_directory(*old_parent)) taken = vanished.front();
  }
  if (taken) {
    // Another couple's folder of the same date (two weddings on one Saturday) is a new
    // wedding: the old one's contacts must not reach them.
    const Folder& f = folders_[*taken];
    const auto w = weddings_.find(f.wedding_id);
    if (w != weddings_.end() && may_take_over(w->second, couple)) return Moved{f.wedding_id, f.id};
  }

  if (auto ids = folderless_by_date_.find(date); ids != folderless_by_date_.end() && ids->second.size() == 1)
    return FolderlessWedding{*ids->second.begin()};
  return New{};
}

bool ImportRegister::still_holds(db::Connection& conn, const FolderMatch& match, const std::string& folder) {
  const auto owner_is = [&](const std::string& folder_id, const std::string& wedding_id) {
    auto owner = conn.query_row(
        "SELECT wedding_id FROM wedding_folders WHERE id = ?1", [](const db::Statement& s) { return s.column_text(0); },
        folder_id);
    return owner && *owner == wedding_id;
  };
  if (const auto* r = std::get_if<Registered>(&match)) return owner_is(r->folder_id, r->wedding_id);
  if (const auto* m = std::get_if<Moved>(&match)) return owner_is(m->folder_id, m->wedding_id);
  if (const auto* f = std::get_if<FolderlessWedding>(&match)) {
    auto weddings = count_of(conn, "SELECT COUNT(*) FROM weddings WHERE id = ?1", f->wedding_id);
    auto folders = count_of(conn, "SELECT COUNT(*) FROM wedding_folders WHERE wedding_id = ?1", f->wedding_id);
    return weddings && *weddings == 1 && folders && *folders == 0;
  }
  auto taken = count_of(conn, "SELECT COUNT(*) FROM wedding_folders WHERE path = ?1", folder);
  return taken && *taken == 0;
}

void ImportRegister::note_new_wedding(const std::string& wedding_id, const std::string& folder_id,
                                      const std::string& folder, const std::string& date,
                                      const FolderCouple& couple, bool has_contact) {
  weddings_[wedding_id] = Wedding{date, couple, has_contact, 0};
  note_folder(wedding_id, folder_id, folder);
}

void ImportRegister::note_folder(const std::string& wedding_id, const std::string& folder_id,
                                 const std::string& folder) {
  if (auto known = by_id_.find(folder_id); known != by_id_.end()) {
    // A moved folder: its old path no longer names it.
    Folder& f = folders_[known->second];
    by_path_.erase(f.path);
    f.path = folder;
    by_path_[folder] = known->second;
    resolved_[known->second].reset();
    return;
  }
  if (auto w = weddings_.find(wedding_id); w != weddings_.end() && w->second.folders == 0)
    folderless_by_date_[w->second.date].erase(wedding_id);
  folders_.push_back({folder_id, wedding_id, folder});
  index_folder(folders_.size() - 1);
}

}  // namespace velmora::scanner
