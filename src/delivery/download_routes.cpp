// The download page ("/indir", and the former "/download/<token>"), the package's state
// ("/indir/durum") and the package itself ("/indir/dosya").
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "db/db_handle.hpp"
#include "db/settings.hpp"
#include "delivery/delivery_store.hpp"
#include "delivery/links.hpp"
#include "delivery/route_support.hpp"
#include "http/file_response.hpp"
#include "logs/activity_log.hpp"
#include "logs/audit_log.hpp"
#include "texts/customer_texts.hpp"
#include "wedding/repository.hpp"

namespace velmora::delivery {

namespace {

using records::Delivery;

constexpr std::string_view kFailedSentence =
    "Bu teslimat hazırlanamadı. Lütfen fotoğrafçınızla iletişime geçin.";
constexpr std::string_view kPreparingSentence =
    "Dosyalarınız hazırlanıyor. Lütfen birkaç dakika sonra bu sayfayı yenileyin.";
constexpr std::string_view kGoneSentence =
    "Bu teslimatın dosyaları artık bulunamıyor. Lütfen fotoğrafçınızla iletişime geçin.";

bool is_lazy(const Delivery& d) { return d.packaging == std::optional<std::string>("lazy_zip"); }

// A request's delivery: the token checked, the state there, the row read with the
// private reader. Anything missing has been answered with its page.
struct Lookup {
  AppState state;
  ReaderLease reader;
  Delivery delivery;
  std::int64_t link_expires_at = 0;  // the token's own expiry (Unix seconds)
};

std::optional<Lookup> look_up(const ServerContext& ctx, std::string_view token,
                              Response& res) {
  auto link = open_link(ctx, LinkKind::download, token, res);
  if (!link) return std::nullopt;
  auto delivery = get_delivery(link->reader, link->claims.id);  // its statement kept prepared
  if (!delivery) {
    if (delivery.error().kind == ErrorKind::not_found)
      answer_message(res, 404, "Teslimat bulunamadı",
                     "Bu bağlantıya ait teslimat bulunamadı. Fotoğrafçınızdan yeni bir bağlantı isteyin.");
    else
      answer_trouble(res, delivery.error().message);
    return std::nullopt;
  }
  return Lookup{std::move(link->state), std::move(link->reader), std::move(*delivery),
                link->claims.expires_at};
}

// Starts the background build of a large package whose archive is missing and is not
// being made (the program stopped in the middle of an earlier build, say). False when
// the package can no longer be made (the delivery is now 'failed').
bool resume_build(const ServerContext& ctx, Lookup& l) {
  if (!is_lazy(l.delivery) || l.delivery.status != "sent" || is_delivery_ready(l.delivery)) return true;
  if (auto s = ctx.builds()->build_state(l.delivery.id); s && (s->running || s->error)) return true;
  auto files = delivered_files(l.reader, l.delivery);
  if (!files || !l.delivery.zip_path) return true;
  // A file gone from the index since the e-mail went out fails the package as a file
  // gone from the disk does (the build names that one): never fewer files than promised.
  if (const auto promised = l.delivery.file_count.value_or(0);
      files->empty() || static_cast<std::int64_t>(files->size()) < promised) {
    const std::string reason = fmt::format("Paket oluşturulamadı: {} dosya artık dizinde yok",
                                           promised - static_cast<std::int64_t>(files->size()));
    auto db = l.state.db->lock();
    (void)set_delivery_status(db.conn(), l.delivery.id, "failed", reason);
    l.delivery.status = "failed";
    return false;
  }
  std::vector<PackageFile> package;
  for (const auto& f : *files) package.push_back({f.full_path, f.filename});
  ctx.builds()->start(l.state, l.delivery.id, std::move(package), *l.delivery.zip_path);
  return true;
}

// Answers a delivery that is not 'sent' with its page; true when it is 'sent'.
bool answer_unsent(const Delivery& d, Response& res) {
  if (d.status == "sent") return true;
  if (d.status == "failed")
    answer_message(res, 409, "Teslimat hazırlanamadı", kFailedSentence);
  else
    answer_message(res, 503, "Hazırlanıyor", kPreparingSentence);
  return false;
}

void download_page_route(const ServerContext& ctx, std::string_view token, Response& res) {
  auto l = look_up(ctx, token, res);
  if (!l || !answer_unsent(l->delivery, res)) return;
  auto wedding = wedding::fetch_wedding(l->reader, l->delivery.wedding_id);
  if (!wedding) return answer_trouble(res, wedding.error().message);
  const auto settings = db::load_settings(l->reader);
  const auto& vocabulary = texts::workspace_vocabulary(settings.workspace_preset);
  const MediaCounts counts = delivered_media_counts(l->reader, l->delivery);

  VerifiedDownload page;
  page.label = texts::format_couple_label(vocabulary, *wedding);
  page.title = texts::package_title(vocabulary, *wedding);
  page.file_url = token_url("/indir/dosya", token);
  page.photographer_name = settings.photographer_name;
  page.download_filename = l->delivery.download_filename.value_or("");
  if (page.download_filename.empty()) page.download_filename = "teslim.zip";
  page.photo_count = counts.photos;
  page.video_count = counts.videos;
  page.file_count = l->delivery.file_count.value_or(0);
  page.validity = link_validity_text(l->link_expires_at, unix_seconds(system_clock().now()));
  page.zip_size = l->delivery.zip_size.value_or(0);
  page.ready = is_delivery_ready(l->delivery);
  page.large_via_ngrok = is_large_ngrok_delivery(l->delivery);

  std::optional<std::string> status_url;
  if (!page.ready) {
    if (!is_lazy(l->delivery)) return answer_message(res, 404, "Dosyalar bulunamadı", kGoneSentence);
    if (!resume_build(ctx, *l)) return answer_message(res, 409, "Teslimat hazırlanamadı", kFailedSentence);
    status_url = token_url("/indir/durum", token);
  }
  apply_page(res, download_page(vocabulary, page, status_url));
}

void package_state_route(const ServerContext& ctx, const Request& req, Response& res) {
  nlohmann::json answer{{"ready", false}, {"failed", false}, {"percent", 0}, {"message", ""}};
  Response page;
  auto l = look_up(ctx, req.get_param_value("t"), page);
  if (!l) {
    answer["failed"] = true;
    answer["message"] = "Bu bağlantı geçersiz veya süresi dolmuş.";
    res.status = page.status;
  } else if (l->delivery.status == "failed") {
    answer["failed"] = true;
    answer["message"] = kFailedSentence;
  } else if (l->delivery.status == "sent" && is_delivery_ready(l->delivery)) {
    answer["ready"] = true;
    answer["percent"] = 100;
  } else if (!resume_build(ctx, *l)) {
    answer["failed"] = true;
    answer["message"] = kFailedSentence;
  } else {
    if (auto s = ctx.builds()->build_state(l->delivery.id)) {
      answer["percent"] = static_cast<int>(s->progress * 100);
      if (!s->running && s->error) {
        answer["failed"] = true;
        answer["message"] = kFailedSentence;
      }
    }
  }
  res.set_header("Cache-Control", "no-store");
  res.set_content(answer.dump(), "application/json; charset=utf-8");
}

// One more download of the delivery, in the shared database (its lock held briefly).
void count_the_download(const AppState& state, const Delivery& d) {
  auto db = state.db->lock();
  const std::string now = now_rfc3339();
  if (auto counted = count_download(db.conn(), d.id, now); !counted) {
    std::fprintf(stderr, "İndirme sayılamadı (%s): %s\n", d.id.c_str(), counted.error().message.c_str());
    return;
  }
  (void)logs::log_activity(db.conn(), d.wedding_id, d.id, "delivery_downloaded",
                           "Müşteri teslimatı indirdi");
  (void)logs::log_audit(db.conn(), "delivery.download", d.wedding_id, d.id,
                        fmt::format("Müşteri teslimatı indirdi ({} dosya)", d.file_count.value_or(0)));
}

void package_route(const ServerContext& ctx, const Request& req, Response& res) {
  auto l = look_up(ctx, req.get_param_value("t"), res);
  if (!l || !answer_unsent(l->delivery, res)) return;
  // Only a background package can be there but not built yet. Any other is looked at
  // once, when serve_file opens it (a package gone from the disk gets the same page).
  if (is_lazy(l->delivery) && !is_delivery_ready(l->delivery)) {
    if (!resume_build(ctx, *l)) return answer_message(res, 409, "Teslimat hazırlanamadı", kFailedSentence);
    answer_message(res, 503, "Hazırlanıyor", kPreparingSentence);
    res.set_header("Retry-After", "10");
    return;
  }
  if (!l->delivery.zip_path) return answer_message(res, 404, "Dosyalar bulunamadı", kGoneSentence);
  const std::filesystem::path path = *l->delivery.zip_path;
  std::string name = l->delivery.download_filename.value_or("");
  if (name.empty()) name = "teslim.zip";
  const std::string_view type =
      l->delivery.packaging == std::optional<std::string>("direct") ? http::content_type_for(path)
                                                                    : "application/zip";
  const http::FileServed served =
      http::serve_file(req, res, path, type, http::content_disposition("attachment", name));
  if (!served.ok) return answer_message(res, 404, "Dosyalar bulunamadı", kGoneSentence);
  if (req.method == "GET" && served.first_byte == 0 && (res.status == 200 || res.status == 206))
    count_the_download(l->state, l->delivery);
}

}  // namespace

void register_download_routes(ServerContext& ctx) {
  ctx.get("/indir", [&ctx](const Request& req, Response& res) {
    download_page_route(ctx, req.get_param_value("t"), res);
  });
  // The former links: "/download/<token>".
  ctx.get_prefix("/download/", [&ctx](const Request& req, Response& res) {
    const std::string_view token = std::string_view(req.path).substr(std::string_view("/download/").size());
    if (token.find('/') != std::string_view::npos)
      return answer_message(res, 404, "Sayfa bulunamadı", "Aradığınız sayfa bulunamadı.");
    download_page_route(ctx, token, res);
  });
  ctx.get("/indir/durum", [&ctx](const Request& req, Response& res) {
    package_state_route(ctx, req, res);
  });
  // A resumed or partial download (a range past byte 0, or a HEAD) is never counted, so
  // it writes nothing and is answered on the polling thread: the token, one prepared
  // read, the file handed to the kernel.
  ctx.get(
      "/indir/dosya", [&ctx](const Request& req, Response& res) { package_route(ctx, req, res); },
      [](const Request& req) {
        if (req.method == "HEAD") return true;
        const std::string range = req.get_header_value("Range");
        return range.starts_with("bytes=") && range.size() > 6 && range[6] >= '1' && range[6] <= '9';
      });
}

}  // namespace velmora::delivery
