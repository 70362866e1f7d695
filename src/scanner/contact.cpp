#include "scanner/contact.hpp"

#include <array>
#include <fstream>
#include <sstream>

#include "core/product_names.hpp"
#include "core/replacing_file.hpp"
#include "core/utf8.hpp"
#include "db/db_handle.hpp"
#include "db/settings.hpp"
#include "logs/activity_log.hpp"
#include "logs/audit_log.hpp"
#include "records/json.hpp"
#include "scanner/paths.hpp"
#include "text/unicode.hpp"
#include "wedding/contacts.hpp"
#include "wedding/folders.hpp"
#include "wedding/repository.hpp"

namespace velmora::scanner {
namespace {

constexpr std::array<std::string_view, 4> kContactFileNames{"contact.json", "iletisim.json", kContactFileName,
                                                            kFormerContactFileName};

std::optional<std::string> read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

}  // namespace

bool is_wedding_workspace(std::string_view workspace_preset) {
  const std::string_view kind = text::trim(workspace_preset);
  return kind != "video" && kind != "photo" && kind != "generic" && kind != "real_estate" &&
         kind != "architecture";
}

std::optional<records::ContactFile> find_contact_file(std::string_view folder) {
  for (std::string_view name : kContactFileNames) {
    auto text = read_text_file(join_path(folder, name));
    if (!text) continue;
    // Editors on Windows start the file with a byte-order mark; the JSON follows it.
    if (text->starts_with("\xEF\xBB\xBF")) text->erase(0, 3);
    if (!is_valid_utf8(*text)) continue;
    if (auto contact = records::contact_file_from_json(*text)) return std::move(*contact);
  }
  return std::nullopt;
}

std::string render_contact_file(const wedding::Wedding& w) {
  const auto optional = [](const std::optional<std::string>& value) {
    return value ? records::Json(*value) : records::Json(nullptr);
  };
  records::Json object = records::Json::object();  // keys kept in ascending byte order
  object["bride"] = optional(w.bride_name);
  object["bride_name"] = optional(w.bride_name);
  object["date"] = w.date;
  object["email"] = w.email_primary;
  object["email_primary"] = w.email_primary;
  object["groom"] = optional(w.groom_name);
  object["groom_name"] = optional(w.groom_name);
  object["hall"] = optional(w.hall);
  object["phone"] = w.phone_primary;
  object["phone_primary"] = w.phone_primary;
  object["time"] = optional(w.time);
  object["venue"] = w.venue;
  return records::write_json(object, records::Layout::pretty);
}

Result<records::ContactFileResult> write_contact_json(const AppState& state, std::string_view wedding_id) {
  wedding::Wedding wedding;
  std::vector<wedding::WeddingFolder> folders;
  std::string preset;
  {
    auto guard = state.db->lock();
    auto found = wedding::fetch_wedding(guard.conn(), wedding_id);
    if (!found) return std::unexpected(found.error());
    wedding = std::move(*found);
    auto listed = wedding::list_wedding_folders(guard.conn(), wedding_id);
    if (!listed) return std::unexpected(listed.error());
    folders = std::move(*listed);
    preset = db::load_settings(guard.conn()).workspace_preset;
  }

  const wedding::WeddingFolder* chosen = nullptr;
  for (const auto& folder : folders) {
    if (folder.accessible && is_directory(folder.path)) {
      chosen = &folder;
      break;
    }
  }
  if (chosen == nullptr) return fail("Erişilebilir düğün klasörü bulunamadı");

  const std::string path =
      join_path(chosen->path, is_wedding_workspace(preset) ? "contact.json" : kContactFileName);
  if (auto written = replace_file_content(path, render_contact_file(wedding)); !written)
    return std::unexpected(written.error());

  const std::string path_as_text = repair_utf8(path);
  {
    auto guard = state.db->lock();
    (void)logs::log_activity(guard.conn(), wedding.id, std::nullopt, "contact_json_saved",
                             "contact.json kaydedildi: " + chosen->label.value_or("klasör"));
    (void)logs::log_audit(guard.conn(), "contact.export", wedding.id, path_as_text,
                          "Müşteri iletişim bilgileri klasöre yazıldı (contact.json)");
  }
  return records::ContactFileResult{path_as_text, chosen->label};
}

std::vector<wedding::Wedding> filter_missing_contact_weddings(std::vector<wedding::Wedding> weddings) {
  std::erase_if(weddings, [](const wedding::Wedding& w) {
    return w.email_primary != wedding::PLACEHOLDER_EMAIL && w.email_primary.find('@') != std::string::npos;
  });
  return weddings;
}

Result<std::vector<wedding::Wedding>> list_weddings_missing_contact(const AppState& state) {
  auto guard = state.db->lock();
  auto weddings = wedding::query_weddings(guard.conn());
  if (!weddings) return std::unexpected(weddings.error());
  return filter_missing_contact_weddings(std::move(*weddings));
}

}  // namespace velmora::scanner
