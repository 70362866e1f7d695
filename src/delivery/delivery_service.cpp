#include "delivery/delivery_service.hpp"

#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <set>

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "core/url.hpp"
#include "db/db_handle.hpp"
#include "db/paths.hpp"
#include "db/settings.hpp"
#include "delivery/delivery_store.hpp"
#include "delivery/download_server.hpp"
#include "delivery/links.hpp"
#include "delivery/package_builds.hpp"
#include "delivery/packaging.hpp"
#include "delivery/pages.hpp"
#include "logs/activity_log.hpp"
#include "logs/audit_log.hpp"
#include "scanner/file_index.hpp"
#include "scanner/indexer.hpp"
#include "text/unicode.hpp"
#include "texts/customer_texts.hpp"
#include "wedding/repository.hpp"

namespace velmora::delivery {

namespace {

using records::Delivery;
using records::FileIndexEntry;

struct ChosenFile {
  FileIndexEntry entry;
  std::int64_t size = 0;  // as the disk has it now
};

// The entries whose file is still a regular file on disk, with its current size.
std::vector<ChosenFile> existing_files(const std::vector<FileIndexEntry>& entries,
                                       const std::optional<std::vector<std::string>>& only) {
  std::set<std::string_view> wanted;
  if (only) wanted.insert(only->begin(), only->end());
  std::vector<ChosenFile> kept;
  for (const FileIndexEntry& e : entries) {
    if (only && !wanted.contains(e.id)) continue;
    struct stat st {};
    if (stat(e.full_path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      kept.push_back({e, static_cast<std::int64_t>(st.st_size)});
  }
  return kept;
}

// Marks the row failed (the reason in error_msg) and answers `message` as the failure.
Result<Delivery> fail_delivery(const AppState& state, const std::string& id,
                               std::string_view reason, std::string message) {
  auto db = state.db->lock();
  (void)set_delivery_status(db.conn(), id, "failed", std::string(reason));
  return fail(std::move(message));
}

std::string expiry_text(TimePoint now, std::int64_t days) {
  return format_rfc3339(now + std::chrono::seconds(days * kDaySeconds));
}

}  // namespace

std::filesystem::path deliveries_dir(db::Connection& conn) {
  const char* file = sqlite3_db_filename(conn.raw(), "main");
  const std::filesystem::path db_file = file && *file ? file : db::database_path().string();
  return db_file.parent_path() / "deliveries";
}

std::int64_t package_bytes_needed(std::int64_t file_bytes, std::size_t file_count) {
  // Headers and directory entries (with long Turkish names) and a margin for the rest
  // of the data folder, the database among it.
  constexpr std::int64_t kPerFile = 1024;
  constexpr std::int64_t kMargin = 64LL << 20;
  return file_bytes + static_cast<std::int64_t>(file_count) * kPerFile + kMargin;
}

Status check_free_space(const std::filesystem::path& folder, std::int64_t needed) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  struct statvfs fs {};
  if (statvfs(folder.c_str(), &fs) != 0) return {};  // nothing to go by: the build will tell
  const auto available = static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
  if (available >= needed) return {};
  return fail(fmt::format("Diskte yeterli boş alan yok: {} gerekli, {} boş.", format_size(needed),
                          format_size(available)));
}

std::size_t recover_unfinished_deliveries(const AppState& state) {
  auto db = state.db->lock();
  const std::size_t removed = remove_unfinished_packages(deliveries_dir(db.conn()));
  if (removed > 0)
    std::fprintf(stderr, "Yarım kalan %zu teslimat paketi silindi\n", removed);
  auto marked = db.conn().execute(
      "UPDATE deliveries SET status = 'failed', error_msg = ?1 "
      "WHERE status IN ('queued', 'processing')",
      std::string(kInterruptedBuild));
  if (!marked) {
    std::fprintf(stderr, "Yarım kalan teslimatlar işaretlenemedi: %s\n", marked.error().message.c_str());
    return 0;
  }
  auto cut = db::in_savepoint(db.conn(), [](db::Connection& conn) -> Result<int> {
    auto flagged = conn.execute(
        "UPDATE deliveries SET email_error = ?1 WHERE email_sending_at IS NOT NULL AND status = 'sent' "
        "AND email_sent_at IS NULL AND email_error IS NULL",
        std::string(kInterruptedEmail));
    if (!flagged) return flagged;
    auto cleared = conn.execute("UPDATE deliveries SET email_sending_at = NULL WHERE email_sending_at IS NOT NULL");
    if (!cleared) return cleared;
    return flagged;
  });
  if (!cut)
    std::fprintf(stderr, "Yarım kalan teslimat e-postaları işaretlenemedi: %s\n", cut.error().message.c_str());
  else if (*cut > 0)
    std::fprintf(stderr, "Gönderimi yarım kalan %d teslimat e-postası işaretlendi\n", *cut);
  return static_cast<std::size_t>(*marked);
}

std::string package_file_name(std::string_view label) {
  std::string name;
  for (unsigned char c : label) {
    const bool unsafe = c < 0x20 || c == 0x7f || std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) !=
                                                     std::string_view::npos;
    name += unsafe ? '_' : static_cast<char>(c);
  }
  std::string trimmed(text::trim(name));
  while (!trimmed.empty() && trimmed.back() == '.') trimmed.pop_back();
  return trimmed.empty() ? std::string("teslim.zip") : trimmed + ".zip";
}

Result<Delivery> create_delivery(const AppState& state, std::string_view wedding_id,
                                 const std::optional<std::string>& session_id,
                                 std::string_view channel, std::string_view public_base,
                                 const std::optional<std::vector<std::string>>& file_ids) {
  const TimePoint now = system_clock().now();
  Delivery row;
  row.id = new_uuid_v4();
  row.wedding_id = std::string(wedding_id);
  row.session_id = session_id;
  row.channel = std::string(channel);
  row.created_at = format_rfc3339(now);
  if (file_ids) row.selected_file_ids = file_ids_json(*file_ids);

  std::vector<FileIndexEntry> entries;
  std::string label;
  std::filesystem::path folder;
  {
    auto db = state.db->lock();
    folder = deliveries_dir(db.conn());
    if (auto stored = insert_queued_delivery(db.conn(), row); !stored)
      return std::unexpected(stored.error());
    auto listed = scanner::list_file_index(db.conn(), wedding_id);
    if (!listed) {
      (void)set_delivery_status(db.conn(), row.id, "failed", listed.error().message);
      return std::unexpected(listed.error());
    }
    entries = std::move(*listed);
    const auto settings = db::load_settings(db.conn());
    if (auto w = wedding::fetch_wedding(db.conn(), wedding_id))
      label = texts::format_couple_label(texts::workspace_vocabulary(settings.workspace_preset), *w);
  }

  const std::vector<ChosenFile> files = existing_files(entries, file_ids);
  if (files.empty())
    return fail_delivery(state, row.id, kNoFilesError, std::string(kNoFilesMessage));
  std::int64_t total = 0;
  std::vector<std::string> ids;
  std::vector<PackageFile> package;
  for (const ChosenFile& f : files) {
    total += f.size;
    ids.push_back(f.entry.id);
    package.push_back({f.entry.full_path, f.entry.filename});
  }
  if (files.size() > 1 && total > kMaxPackageBytes) {
    const std::string reason = fmt::format(
        "Seçilen dosyalar toplam {}; bir teslimat en fazla 100 GB olabilir. Daha az dosya seçin.",
        format_size(total));
    return fail_delivery(state, row.id, reason, reason);
  }
  if (files.size() > 1) {
    if (auto room = check_free_space(folder, package_bytes_needed(total, files.size())); !room)
      return fail_delivery(state, row.id, room.error().message, room.error().message);
  }
  {
    auto db = state.db->lock();
    if (auto marked = mark_processing(db.conn(), row.id, file_ids_json(ids)); !marked)
      return std::unexpected(marked.error());
  }

  const std::filesystem::path target = folder / (row.id + ".zip");
  const auto builds = state.download_server ? state.download_server->builds() : nullptr;
  row.file_count = static_cast<std::int64_t>(files.size());
  if (files.size() == 1) {
    row.packaging = "direct";
    row.zip_path = files.front().entry.full_path;
    row.zip_size = files.front().size;
    row.download_filename = files.front().entry.filename;
  } else if (total >= kLazyPackageBytes && builds) {
    row.packaging = "lazy_zip";
    row.zip_path = target.string();
    row.zip_size = total;  // until the archive exists; its real size is stored when built
    row.download_filename = package_file_name(label);
  } else {
    auto size = build_zip_package(package, target);
    if (!size) return fail_delivery(state, row.id, size.error().message, size.error().message);
    row.packaging = "zip";
    row.zip_path = target.string();
    row.zip_size = static_cast<std::int64_t>(*size);
    row.download_filename = package_file_name(label);
  }

  const std::int64_t days = download_link_days(row.zip_size);
  const TimePoint sent_at = system_clock().now();
  row.link_url = build_download_link(state.download_secret, row.id, public_base,
                                     unix_seconds(sent_at) + days * kDaySeconds);
  row.link_expires_at = expiry_text(sent_at, days);
  row.completed_at = format_rfc3339(sent_at);

  Result<Delivery> stored;
  {
    auto db = state.db->lock();
    if (auto saved = store_sent_delivery(db.conn(), row); !saved) return std::unexpected(saved.error());
    (void)logs::log_activity(db.conn(), row.wedding_id, row.id, "delivery_sent",
                             fmt::format("Teslimat gönderildi: {} dosya, {}", files.size(),
                                         format_size(*row.zip_size)));
    (void)logs::log_audit(db.conn(), "delivery.send", row.wedding_id, row.id,
                          fmt::format("{} dosyalık teslimat gönderildi (kanal: {})", files.size(),
                                      row.channel));
    stored = get_delivery(db.conn(), row.id);
  }
  if (row.packaging == "lazy_zip") builds->start(state, row.id, std::move(package), target);
  return stored;
}

Result<Delivery> refresh_delivery_link_cmd(const AppState& state, std::string_view delivery_id,
                                           std::string_view public_base) {
  auto db = state.db->lock();
  auto delivery = get_delivery(db.conn(), delivery_id);
  if (!delivery) return delivery;
  if (delivery->status != "sent") return fail("Yalnızca gönderilmiş teslimatların linki yenilenebilir.");
  const std::int64_t days = download_link_days(delivery->zip_size);
  const TimePoint now = system_clock().now();
  const std::string link = build_download_link(state.download_secret, delivery->id, public_base,
                                               unix_seconds(now) + days * kDaySeconds);
  if (auto updated = update_delivery_link(db.conn(), delivery->id, link, expiry_text(now, days));
      !updated)
    return std::unexpected(updated.error());
  (void)logs::log_activity(db.conn(), delivery->wedding_id, delivery->id, "link_refreshed",
                           fmt::format("İndirme linki yenilendi ({} gün)", days));
  return get_delivery(db.conn(), delivery->id);
}

std::uint32_t refresh_all_links_to_base(const AppState& state, std::string_view base) {
  const std::string normalized = normalize_public_base_url(base);
  if (normalized.empty()) return 0;
  std::vector<std::string> stale;
  {
    auto db = state.db->lock();
    auto stmt = db.conn().prepare(
        "SELECT id, link_url FROM deliveries WHERE status = 'sent' AND link_url IS NOT NULL AND "
        "link_url != ''");
    if (!stmt) return 0;
    for (;;) {
      auto more = stmt->step();
      if (!more) return 0;
      if (!*more) break;
      auto id = stmt->column_text(0);
      auto link = stmt->column_text(1);
      if (id && link && is_stale_tunnel_link(normalized, *link)) stale.push_back(std::move(*id));
    }
  }
  std::uint32_t renewed = 0;
  for (const std::string& id : stale) {
    if (auto done = refresh_delivery_link_cmd(state, id, normalized)) {
      std::fprintf(stderr, "Teslimat linki güncellendi: %s → %s\n", id.c_str(), normalized.c_str());
      ++renewed;
    } else {
      std::fprintf(stderr, "Teslimat linki güncellenemedi (%s): %s\n", id.c_str(),
                   done.error().message.c_str());
    }
  }
  return renewed;
}

Result<records::DeliveryPreview> build_delivery_preview(const AppState& state,
                                                        std::string_view wedding_id) {
  (void)scanner::index_wedding_files(state, wedding_id);
  records::Wedding wedding;
  std::vector<FileIndexEntry> entries;
  {
    auto db = state.db->lock();
    auto w = wedding::fetch_wedding(db.conn(), wedding_id);
    if (!w) return std::unexpected(w.error());
    wedding = std::move(*w);
    auto listed = scanner::list_file_index(db.conn(), wedding_id);
    if (!listed) return std::unexpected(listed.error());
    entries = std::move(*listed);
  }
  records::DeliveryPreview preview;
  for (ChosenFile& f : existing_files(entries, std::nullopt)) {
    if (f.entry.file_type == "photo") ++preview.photo_count;
    if (f.entry.file_type == "video") ++preview.video_count;
    preview.total_size_bytes += f.entry.size_bytes;
    preview.files.push_back(std::move(f.entry));
  }
  std::string preset;
  {
    auto db = state.db->lock();
    preset = db::load_settings(db.conn()).workspace_preset;
  }
  preview.couple_label = texts::format_couple_label(texts::workspace_vocabulary(preset), wedding);
  preview.email_primary = wedding.email_primary;
  preview.phone_primary = wedding.phone_primary;
  preview.venue = wedding.venue;
  return preview;
}

}  // namespace velmora::delivery
