// The customer gallery: the page ("/galeri"), one file of it ("/galeri/assets", chosen by
// its index id among the wedding's own files, never by a path from the request) and the
// chosen files as one streamed ZIP (POST "/galeri/indir").
#include <fmt/format.h>
#include <sys/stat.h>

#include <set>

#include "archive/zip_stream.hpp"
#include "db/settings.hpp"
#include "delivery/delivery_service.hpp"
#include "delivery/renditions.hpp"
#include "delivery/route_support.hpp"
#include "http/file_response.hpp"
#include "scanner/file_index.hpp"
#include "scanner/rows.hpp"
#include "texts/customer_texts.hpp"
#include "wedding/repository.hpp"

namespace velmora::delivery {

namespace {

using records::FileIndexEntry;

// The gallery shows photos and videos only: a contract or a notes file in the folder is
// neither a tile nor a download.
bool is_gallery_media(const FileIndexEntry& e) { return e.file_type == "photo" || e.file_type == "video"; }

bool exists_on_disk(const FileIndexEntry& e) {
  struct stat st {};
  return stat(e.full_path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct GalleryLookup {
  AppState state;
  ReaderLease reader;
  std::string wedding_id;
};

std::optional<GalleryLookup> look_up(const ServerContext& ctx, std::string_view token,
                                     Response& res) {
  auto link = open_link(ctx, LinkKind::gallery, token, res);
  if (!link) return std::nullopt;
  return GalleryLookup{std::move(link->state), std::move(link->reader), std::move(link->claims.id)};
}

// The wedding's photos and videos that are on disk now, in the index's order; the
// failure has been answered when there is none to give.
std::optional<std::vector<FileIndexEntry>> gallery_files(GalleryLookup& g, Response& res) {
  auto listed = scanner::list_file_index(g.reader, g.wedding_id);
  if (!listed) {
    answer_trouble(res, listed.error().message);
    return std::nullopt;
  }
  std::vector<FileIndexEntry> files;
  for (auto& e : *listed)
    if (is_gallery_media(e) && exists_on_disk(e)) files.push_back(std::move(e));
  return files;
}

void gallery_route(const ServerContext& ctx, const Request& req, Response& res) {
  const std::string token = req.get_param_value("t");
  auto g = look_up(ctx, token, res);
  if (!g) return;
  auto wedding = wedding::fetch_wedding(g->reader, g->wedding_id);
  if (!wedding) {
    if (wedding.error().kind == ErrorKind::not_found)
      return answer_message(res, 404, "Galeri bulunamadı", "Bu bağlantıya ait galeri bulunamadı.");
    return answer_trouble(res, wedding.error().message);
  }
  auto files = gallery_files(*g, res);
  if (!files) return;
  const auto settings = db::load_settings(g->reader);
  const auto& vocabulary = texts::workspace_vocabulary(settings.workspace_preset);
  std::vector<records::GalleryItem> items;
  for (const auto& f : *files) items.push_back(records::gallery_item(f));
  apply_page(res, gallery_page(vocabulary, texts::format_couple_label(vocabulary, *wedding),
                               texts::package_title(vocabulary, *wedding),
                               settings.photographer_name, token, items));
}

void asset_route(const ServerContext& ctx, const Request& req, Response& res) {
  auto g = look_up(ctx, req.get_param_value("t"), res);
  if (!g) return;
  // Every tile of the page asks here: the statement stays prepared on the pooled reader.
  auto stmt = g->reader.statement(
      "SELECT id, wedding_id, full_path, filename, extension, size_bytes, file_type, indexed_at "
      "FROM file_index WHERE id = ?1 AND wedding_id = ?2");
  if (!stmt) return answer_trouble(res, stmt.error().message);
  (void)(*stmt)->bind_all(req.get_param_value("id"), g->wedding_id);
  auto found = scanner::collect_file_index_entries(**stmt);
  if (!found) return answer_trouble(res, found.error().message);
  if (found->empty() || !is_gallery_media(found->front()))
    return answer_message(res, 404, "Dosya bulunamadı", "Bu dosya galeride bulunamadı.");
  const FileIndexEntry& entry = found->front();
  // A tile asks for the small rendition; the original stays one click away.
  if (req.has_param("onizleme") && entry.file_type == "photo") {
    const auto cache = deliveries_dir(*g->reader).parent_path() / "renditions";
    if (auto tile = tile_rendition(cache, entry.id, entry.full_path)) {
      if (http::serve_file(req, res, *tile, "image/jpeg", http::content_disposition("inline", entry.filename)).ok)
        return;
    }
  }
  const http::FileServed served =
      http::serve_file(req, res, entry.full_path, http::content_type_for(entry.full_path),
                       http::content_disposition("inline", entry.filename));
  if (!served.ok) answer_message(res, 404, "Dosya bulunamadı", "Bu dosya artık bulunamıyor.");
}

void gallery_zip_route(const ServerContext& ctx, const Request& req, Response& res) {
  auto g = look_up(ctx, req.get_param_value("t"), res);
  if (!g) return;
  std::set<std::string> chosen;
  for (std::size_t i = 0, n = req.get_param_value_count("id"); i < n; ++i)
    chosen.insert(req.get_param_value("id", i));
  auto files = gallery_files(*g, res);
  if (!files) return;
  std::vector<PackageFile> package;
  for (const auto& f : *files)
    if (chosen.contains(f.id)) package.push_back({f.full_path, f.filename});
  if (package.empty())
    return answer_message(res, 400, "Dosya seçilmedi", "İndirmek için en az bir dosya seçin.");

  std::string label = "galeri";
  if (auto wedding = wedding::fetch_wedding(g->reader, g->wedding_id)) {
    const auto settings = db::load_settings(g->reader);
    label = texts::format_couple_label(texts::workspace_vocabulary(settings.workspace_preset), *wedding) +
            " galeri";
  }
  auto zip = std::make_shared<const archive::ZipStream>(package);
  res.set_header("Cache-Control", "no-store");
  res.set_header("Content-Disposition", http::content_disposition("attachment", package_file_name(label)));
  res.set_header("X-Content-Type-Options", "nosniff");
  // Read while the socket drains: a slow phone holds a few kilobytes, not the archive.
  auto reader = std::make_shared<archive::ZipStream::Reader>(*zip);
  res.set_stream(zip->size(), "application/zip",
                 [zip, reader](std::uint64_t position, char* buffer, std::size_t size) -> long {
                   if (position != reader->position()) return -1;
                   return reader->read(buffer, size);
                 });
}

}  // namespace

void register_gallery_routes(ServerContext& ctx) {
  ctx.get("/galeri", [&ctx](const Request& req, Response& res) { gallery_route(ctx, req, res); });
  ctx.get("/galeri/assets", [&ctx](const Request& req, Response& res) { asset_route(ctx, req, res); });
  ctx.post("/galeri/indir", [&ctx](const Request& req, Response& res) {
    gallery_zip_route(ctx, req, res);
  });
}

}  // namespace velmora::delivery
