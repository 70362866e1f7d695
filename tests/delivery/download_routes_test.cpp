// The download server's customer routes over real HTTP on loopback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "delivery/delivery_service.hpp"
#include "delivery/delivery_store.hpp"
#include "delivery/link_token.hpp"
#include "delivery/links.hpp"
#include "delivery_fixture.hpp"
#include "peers/peer_process.hpp"

namespace velmora::delivery {
namespace {

class Routes : public test::DeliveryStudio {
 protected:
  httplib::Client client() {
    httplib::Client c("127.0.0.1", state.download_server->port());
    c.set_read_timeout(10);
    return c;
  }
  // The path and query of a link on our base.
  std::string local(const std::string& link) { return link.substr(base.size()); }
  std::string token_of(const records::Delivery& d) { return *query_param(*d.link_url, "t"); }
  records::Delivery deliver(const std::string& wedding_id,
                            std::optional<std::vector<std::string>> ids = std::nullopt) {
    auto d = create_delivery(state, wedding_id, std::nullopt, "email", base, ids);
    EXPECT_TRUE(d) << d.error().message;
    return *d;
  }
};

TEST_F(Routes, DownloadPageShowsThePackage) {
  const std::string w = make_wedding({{"a.jpg", random_bytes(1500, 1)}, {"b.mp4", random_bytes(700, 2)}},
                                     "<b>Elif</b>", "Can");
  sql("INSERT INTO settings (key, value) VALUES ('photographer_name', 'Foto Ayna')");
  const auto d = deliver(w);
  auto res = client().Get(local(*d.link_url));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(res->get_header_value("Content-Security-Policy").find("script-src 'nonce-"), std::string::npos);
  EXPECT_EQ(res->get_header_value("Referrer-Policy"), "no-referrer");
  const std::string& html = res->body;
  for (std::string_view piece :
       {"Düğün Fotoğraflarınız Hazır", "Foto Ayna", "2026-06-24 · Kır Bahçesi",
        "<strong>&lt;b&gt;Elif&lt;/b&gt; &amp; Can</strong> düğününüze ait<br/>1 fotoğraf · 1 video hazır.",
        "7 gün geçerli", "Fotoğrafları İndir (ZIP)", "/indir/dosya?t="})
    EXPECT_NE(html.find(piece), std::string::npos) << piece;
  EXPECT_EQ(html.find("<b>Elif"), std::string::npos);
  // The former address form answers the same page.
  auto legacy = client().Get("/download/" + token_of(d));
  ASSERT_TRUE(legacy);
  EXPECT_EQ(legacy->status, 200);
  EXPECT_NE(legacy->body.find("Fotoğrafları İndir (ZIP)"), std::string::npos);
}

TEST_F(Routes, BadLinksGetTheirTurkishPages) {
  const std::string w = make_wedding({{"a.jpg", "1"}});
  const auto d = deliver(w);
  std::string forged = token_of(d);
  forged.back() = forged.back() == 'a' ? 'b' : 'a';
  const std::string expired = sign_link_token(state.download_secret, LinkKind::download, d.id, 1000);
  const std::string unknown = sign_link_token(state.download_secret, LinkKind::download, "yok",
                                              unix_seconds(system_clock().now()) + 100);
  struct Case { std::string path; int status; std::string_view text; };
  const Case cases[] = {
      {"/indir?t=" + percent_encode(forged), 403, "Bu indirme bağlantısı geçersiz."},
      {"/indir?t=", 403, "Bu indirme bağlantısı geçersiz."},
      {"/indir/dosya?t=" + percent_encode(forged), 403, "Bu indirme bağlantısı geçersiz."},
      {"/indir?t=" + percent_encode(expired), 410, "Bu indirme bağlantısının süresi dolmuş."},
      {"/indir?t=" + percent_encode(unknown), 404, "Bu bağlantıya ait teslimat bulunamadı."},
      {"/galeri?t=" + percent_encode(token_of(d)), 403, "Bu galeri bağlantısı geçersiz."},
      {"/dogrula?t=" + percent_encode(token_of(d)), 403,
       "Doğrulama bağlantısının süresi dolmuş. E-postanızdaki yeni bağlantıyı kullanın."},
      {"/yok", 404, "Aradığınız sayfa bulunamadı."},
  };
  for (const Case& c : cases) {
    auto res = client().Get(c.path);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
    EXPECT_NE(res->body.find(c.text), std::string::npos) << c.path << "\n" << res->body;
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8") << c.path;
  }
  sql("UPDATE deliveries SET status = 'failed' WHERE id = '" + d.id + "'");
  auto failed = client().Get(local(*d.link_url));
  EXPECT_EQ(failed->status, 409);
  EXPECT_NE(failed->body.find("Bu teslimat hazırlanamadı."), std::string::npos);
}

TEST_F(Routes, InternalFailuresStayOffThePage) {
  const std::string w = make_wedding({{"a.jpg", "1"}});
  const auto d = deliver(w);
  sql("ALTER TABLE deliveries RENAME TO deliveries_gone");
  testing::internal::CaptureStderr();
  auto res = client().Get(local(*d.link_url));
  const std::string logged = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_NE(res->body.find("Şu an bir sorun oluştu. Lütfen biraz sonra tekrar deneyin."), std::string::npos);
  EXPECT_EQ(res->body.find("deliveries"), std::string::npos);
  EXPECT_EQ(res->body.find("SQL"), std::string::npos);
  EXPECT_NE(logged.find("no such table: deliveries"), std::string::npos) << logged;
}

TEST_F(Routes, PackageWithRangesAndTheDispositionInBothForms) {
  const std::string bytes = random_bytes(300000, 7);
  const std::string w = make_wedding({{"Gelin Çıkışı.jpg", bytes}});
  const auto d = deliver(w);
  const std::string file = "/indir/dosya?t=" + percent_encode(token_of(d));
  auto c = client();
  auto whole = c.Get(file);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_TRUE(whole->body == bytes);
  EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");
  EXPECT_EQ(whole->get_header_value("Content-Length"), "300000");
  EXPECT_EQ(whole->get_header_value("Content-Type"), "image/jpeg");
  // httplib's client decodes header values; curl shows what was sent.
  const std::string headers = test::run_command("curl -s -D - -o /dev/null '" + base + file + "'");
  EXPECT_NE(headers.find("Content-Disposition: attachment; filename=\"Gelin __k___.jpg\"; "
                         "filename*=UTF-8''Gelin%20%C3%87%C4%B1k%C4%B1%C5%9F%C4%B1.jpg\r\n"),
            std::string::npos)
      << headers;

  struct Case { std::string range; int status; std::string content_range; std::size_t first, length; };
  const Case cases[] = {
      {"bytes=100-199", 206, "bytes 100-199/300000", 100, 100},
      {"bytes=299990-", 206, "bytes 299990-299999/300000", 299990, 10},
      {"bytes=-5", 206, "bytes 299995-299999/300000", 299995, 5},
      {"bytes=299000-400000", 206, "bytes 299000-299999/300000", 299000, 1000},
      {"bytes=300000-", 416, "bytes */300000", 0, 0},
      {"bytes=-0", 416, "bytes */300000", 0, 0},
      {"bytes=0-1,5-6", 200, "", 0, 300000},  // several ranges: the whole file
      // Invalid ones are ignored (RFC 7233 3.1): the whole file, never 416.
      {"bytes=5-3", 200, "", 0, 300000},
      {"items=0-10", 200, "", 0, 300000},
      {"bytes=abc", 200, "", 0, 300000},
  };
  for (const Case& k : cases) {
    auto res = c.Get(file, {{"Range", k.range}});
    ASSERT_TRUE(res) << k.range;
    EXPECT_EQ(res->status, k.status) << k.range;
    EXPECT_EQ(res->get_header_value("Content-Range"), k.content_range) << k.range;
    if (k.status != 416) {
      EXPECT_TRUE(res->body == bytes.substr(k.first, k.length)) << k.range;
    }
  }
  // If-Range: a range only when the file is still the one the client knew.
  const std::string etag = whole->get_header_value("ETag");
  EXPECT_EQ(c.Get(file, {{"Range", "bytes=0-9"}, {"If-Range", etag}})->status, 206);
  EXPECT_EQ(c.Get(file, {{"Range", "bytes=0-9"}, {"If-Range", "\"other\""}})->status, 200);
}

TEST_F(Routes, ADownloadFromTheFirstByteCountsOnce) {
  const std::string w = make_wedding({{"a.jpg", random_bytes(4000, 3)}, {"b.jpg", random_bytes(10, 4)}});
  const auto d = deliver(w);
  const std::string file = "/indir/dosya?t=" + percent_encode(token_of(d));
  auto c = client();
  ASSERT_EQ(c.Get(file)->status, 200);
  ASSERT_EQ(c.Get(file, {{"Range", "bytes=100-"}})->status, 206);  // a resume: not counted
  ASSERT_EQ(c.Head(file)->status, 200);                              // nothing downloaded
  EXPECT_EQ(count("SELECT download_count FROM deliveries"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries WHERE downloaded_at IS NOT NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM activity_log WHERE event_type = 'delivery_downloaded'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'delivery.download'"), 1);
  ASSERT_EQ(c.Get(file, {{"Range", "bytes=0-10"}})->status, 206);
  EXPECT_EQ(count("SELECT download_count FROM deliveries"), 2);
}

TEST_F(Routes, ConcurrentRangeRequestsAllAnswerRight) {
  const std::string bytes = random_bytes(1 << 20, 9);
  const std::string w = make_wedding({{"a.mp4", bytes}, {"b.jpg", "x"}});
  const auto d = deliver(w);
  const std::string file = "/indir/dosya?t=" + percent_encode(token_of(d));
  const std::string zip = read(*d.zip_path);
  std::atomic<int> right{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 50; ++i)
    clients.emplace_back([&, i] {
      const std::size_t first = static_cast<std::size_t>(i) * 16384;
      auto res = client().Get(file, {{"Range", fmt::format("bytes={}-{}", first, first + 16383)}});
      if (res && res->status == 206 && res->body == zip.substr(first, 16384)) ++right;
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(right.load(), 50);
}

TEST_F(Routes, AFileOrPackageGoneFromTheDiskIsSaidSo) {
  // One file (served as it is) and two (a package): each removed after the link went out.
  const auto direct = deliver(make_wedding({{"tek.jpg", random_bytes(4000, 3)}}));
  const auto zip = deliver(make_wedding({{"a.jpg", random_bytes(4000, 4)}, {"b.jpg", random_bytes(4000, 5)}},
                                        "Ayşe", "Mert"));
  ASSERT_EQ(direct.packaging, "direct");
  ASSERT_EQ(zip.packaging, "zip");
  auto c = client();
  for (const auto* d : {&direct, &zip}) {
    std::filesystem::remove(*d->zip_path);
    const std::string file = "/indir/dosya?t=" + percent_encode(token_of(*d));
    // The page, the whole file, and a resumed download (answered on the polling thread).
    for (const auto& [path, range] : {std::pair{local(*d->link_url), ""}, std::pair{file, ""},
                                      std::pair{file, "bytes=100-199"}}) {
      auto res = range[0] ? c.Get(path, {{"Range", range}}) : c.Get(path);
      const std::string where = *d->packaging + " " + path + " " + range;
      ASSERT_TRUE(res) << where;
      EXPECT_EQ(res->status, 404) << where;
      EXPECT_NE(res->body.find("Bu teslimatın dosyaları artık bulunamıyor."), std::string::npos) << where;
    }
  }
}

TEST_F(Routes, ABackgroundPackageLostInACrashIsBuiltAgainOnTheNextVisit) {
  const std::string w = make_wedding({{"a.jpg", random_bytes(5000, 5)}, {"b.jpg", random_bytes(6000, 6)}});
  const auto d = deliver(w);
  // As if the program had stopped in the middle of a background build.
  sql("UPDATE deliveries SET packaging = 'lazy_zip' WHERE id = '" + d.id + "'");
  std::filesystem::remove(*d.zip_path);
  write(*d.zip_path + ".part", "PK half");
  auto c = client();
  auto page = c.Get(local(*d.link_url));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("Paketiniz hazırlanıyor"), std::string::npos);
  EXPECT_NE(page->body.find("/indir/durum?t="), std::string::npos);
  const std::string durum = "/indir/durum?t=" + percent_encode(token_of(d));
  nlohmann::json state_now;
  for (int i = 0; i < 100; ++i) {
    state_now = nlohmann::json::parse(c.Get(durum)->body);
    if (state_now["ready"] == true) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(state_now["ready"], true) << state_now;
  EXPECT_EQ(state_now["percent"], 100);
  EXPECT_FALSE(std::filesystem::exists(*d.zip_path + ".part"));
  EXPECT_EQ(test::run_command("unzip -Z1 " + test::shell_quoted(*d.zip_path) + " | sort"), "a.jpg\nb.jpg\n");
  EXPECT_EQ(c.Get("/indir/dosya?t=" + percent_encode(token_of(d)))->status, 200);
}

TEST_F(Routes, AResumedBuildWithAFileGoneFailsLikeTheDirectPath) {
  const std::string w = make_wedding({{"a.jpg", random_bytes(5000, 5)}, {"b.jpg", random_bytes(6000, 6)}});
  const auto d = deliver(w);
  sql("UPDATE deliveries SET packaging = 'lazy_zip' WHERE id = '" + d.id + "'");
  std::filesystem::remove(*d.zip_path);
  std::filesystem::remove(folder_of(1) / "b.jpg");  // gone after the e-mail promised it
  auto c = client();
  const std::string durum = "/indir/durum?t=" + percent_encode(token_of(d));
  (void)c.Get(local(*d.link_url));
  nlohmann::json state_now;
  for (int i = 0; i < 100; ++i) {
    state_now = nlohmann::json::parse(c.Get(durum)->body);
    if (state_now["failed"] == true || state_now["ready"] == true) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(state_now["failed"], true) << state_now;
  EXPECT_FALSE(std::filesystem::exists(*d.zip_path));
  auto db = state.db->lock();
  auto row = get_delivery(db.conn(), d.id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->status, "failed");
  EXPECT_EQ(row->error_msg.value_or(""), "Paket oluşturulamadı: b.jpg okunamadı (dosya bulunamadı)");
}

TEST_F(Routes, TheDaysLeftComeFromTheLinkItself) {
  const std::string w = make_wedding({{"a.jpg", random_bytes(500, 5)}, {"b.jpg", random_bytes(600, 6)}});
  const auto d = deliver(w);  // the row says 7 days
  const std::int64_t now = unix_seconds(system_clock().now());
  struct Case { std::int64_t left; std::string_view shown; };
  for (const Case& k : {Case{3600, "1 saat geçerli"}, Case{5 * 3600 + 60, "6 saat geçerli"},
                        Case{2 * 86400 + 10, "3 gün geçerli"}}) {
    const std::string token = sign_link_token(state.download_secret, LinkKind::download, d.id, now + k.left);
    auto page = client().Get("/indir?t=" + percent_encode(token));
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find(k.shown), std::string::npos) << k.shown;
    EXPECT_EQ(page->body.find("7 gün geçerli"), std::string::npos) << k.shown;
  }
}

TEST_F(Routes, BeforeTheStateIsThereRequestsWaitPolitely) {
  install_download_server_state(*state.download_server, AppState{});
  auto other = spawn_download_server(state.download_secret, 0, "127.0.0.1");
  ASSERT_TRUE(other);
  httplib::Client c("127.0.0.1", (*other)->port());
  auto res = c.Get("/indir?t=" + percent_encode(sign_link_token(state.download_secret, LinkKind::download,
                                                                "d", unix_seconds(system_clock().now()) + 60)));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 503);
  EXPECT_NE(res->body.find("Sistem henüz hazır değil. Lütfen birkaç saniye sonra tekrar deneyin."),
            std::string::npos);
  EXPECT_EQ(c.Get("/health")->body, "Velmora OK");
}

TEST_F(Routes, VerificationFormAndItsHandler) {
  const std::string token = sign_link_token(state.download_secret, LinkKind::verify, "session-1",
                                            unix_seconds(system_clock().now()) + 1800);
  auto c = client();
  auto form = c.Get("/dogrula?t=" + percent_encode(token));
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 200);
  EXPECT_NE(form->body.find("Numaranız düğün kaydınıza kaydedilir"), std::string::npos);
  EXPECT_NE(form->body.find("name=\"otp\""), std::string::npos);
  const httplib::Params fields{{"t", token}, {"otp", "123456"}, {"phone", "05321234567"}};
  auto early = c.Post("/dogrula", fields);
  EXPECT_EQ(early->status, 503);
  EXPECT_NE(early->body.find("Sistem henüz hazır değil."), std::string::npos);

  std::string seen;
  state.download_server->set_web_verification(
      [&](const AppState&, std::string_view session, std::string_view code,
          const std::optional<std::string>& phone) -> WebVerificationOutcome {
        seen = std::string(session) + "/" + std::string(code) + "/" + phone.value_or("-");
        if (code != "123456") return std::string("Kod hatalı veya süresi dolmuş. E-postanızdaki kodu kontrol edin.");
        VerifiedDownload v;
        v.label = "Elif & Can";
        v.file_url = "/indir/dosya?t=abc&ngrok-skip-browser-warning=1";
        v.download_filename = "teslim.zip";
        v.days_left = 7;
        v.ready = true;
        return v;
      });
  auto wrong = c.Post("/dogrula", httplib::Params{{"t", token}, {"otp", "000000"}, {"phone", "1"}});
  EXPECT_EQ(seen, "session-1/000000/1");
  EXPECT_NE(wrong->body.find("Kod hatalı veya süresi dolmuş."), std::string::npos);
  EXPECT_NE(wrong->body.find("name=\"otp\""), std::string::npos);
  auto right = c.Post("/dogrula", fields);
  EXPECT_NE(right->body.find("/indir/dosya?t=abc&amp;ngrok-skip-browser-warning=1"), std::string::npos);
  auto expired = c.Post("/dogrula", httplib::Params{{"t", sign_link_token(state.download_secret,
                                                                          LinkKind::verify, "s", 5)}});
  EXPECT_EQ(expired->status, 410);
}

}  // namespace
}  // namespace velmora::delivery
