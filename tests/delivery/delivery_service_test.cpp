// Making deliveries and renewing their links on a real database and real files.
#include "delivery/delivery_service.hpp"

#include <gtest/gtest.h>

#include "delivery/delivery_store.hpp"
#include "delivery/link_token.hpp"
#include "delivery/links.hpp"
#include "delivery/package_builds.hpp"
#include "delivery_fixture.hpp"
#include "peers/peer_process.hpp"

namespace velmora::delivery {
namespace {

class Deliveries : public test::DeliveryStudio {};

TEST_F(Deliveries, OneFileIsServedAsItIs) {
  const std::string w = make_wedding({{"gelin.jpg", random_bytes(5000, 1)}, {"damat.jpg", "x"}});
  const auto ids = file_ids(w);
  auto d = create_delivery(state, w, std::nullopt, "email", base + "/", std::vector{ids.at("gelin.jpg")});
  ASSERT_TRUE(d) << d.error().message;
  EXPECT_EQ(d->status, "sent");
  EXPECT_EQ(d->packaging, "direct");
  EXPECT_EQ(d->file_count, 1);
  EXPECT_EQ(d->zip_size, 5000);
  EXPECT_EQ(d->zip_path, (folder_of(1) / "gelin.jpg").string());
  EXPECT_EQ(d->download_filename, "gelin.jpg");
  EXPECT_EQ(d->channel, "email");
  EXPECT_EQ(d->session_id, std::nullopt);
  EXPECT_EQ(d->selected_file_ids, "[\"" + ids.at("gelin.jpg") + "\"]");
  ASSERT_TRUE(d->link_url);
  EXPECT_TRUE(d->link_url->starts_with(base + "/indir?t="));
  auto claims = check_link_token(state.download_secret, LinkKind::download, *query_param(*d->link_url, "t"),
                                 unix_seconds(system_clock().now()));
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->id, d->id);
  EXPECT_EQ(link_days_left(*d), 7);
  EXPECT_EQ(count("SELECT COUNT(*) FROM activity_log WHERE event_type = 'delivery_sent'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'delivery.send'"), 1);
  EXPECT_TRUE(is_delivery_ready(*d));
}

TEST_F(Deliveries, SeveralFilesBecomeOneStoredZipWithClashingNamesNumbered) {
  const std::string w = make_wedding({{"a/IMG_1.jpg", random_bytes(3000, 2)},
                                      {"b/IMG_1.jpg", random_bytes(2000, 3)},
                                      {"klip.mp4", random_bytes(9000, 4)}});
  auto d = create_delivery(state, w, "s-1", "whatsapp", base, std::nullopt);
  ASSERT_TRUE(d) << d.error().message;
  EXPECT_EQ(d->packaging, "zip");
  EXPECT_EQ(d->file_count, 3);
  EXPECT_EQ(d->session_id, "s-1");
  EXPECT_EQ(d->download_filename, "Elif & Can.zip");
  const auto zip = std::filesystem::path(*d->zip_path);
  EXPECT_EQ(zip.filename(), d->id + ".zip");
  EXPECT_EQ(zip.parent_path(), dir.path / "Velmora" / "deliveries");
  EXPECT_EQ(static_cast<std::uint64_t>(*d->zip_size), std::filesystem::file_size(zip));
  const std::string names = test::run_command("unzip -Z1 " + test::shell_quoted(zip) + " | sort");
  EXPECT_EQ(names, "IMG_1 (2).jpg\nIMG_1.jpg\nklip.mp4\n");
  auto db = state.db->lock();
  const MediaCounts counts = delivered_media_counts(db.conn(), *d);
  EXPECT_EQ(counts.photos, 2);
  EXPECT_EQ(counts.videos, 1);
}

TEST_F(Deliveries, NoFileToSendLeavesAFailedRow) {
  const std::string w = make_wedding({{"a.jpg", "1"}});
  auto none = create_delivery(state, w, std::nullopt, "email", base, std::vector<std::string>{});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, kNoFilesMessage);
  std::filesystem::remove(folder_of(1) / "a.jpg");  // gone from disk since the last index
  auto gone = create_delivery(state, w, std::nullopt, "email", base, std::nullopt);
  ASSERT_FALSE(gone);
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries WHERE status = 'failed' AND error_msg = '"
                  "Klasördeki dosyalar bulunamadı — dosya silinmiş veya taşınmış olabilir'"),
            2);
  // A wedding that does not exist: nothing is stored.
  auto unknown = create_delivery(state, "yok", std::nullopt, "email", base, std::nullopt);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries"), 2);
}

TEST_F(Deliveries, ALargePackageIsBuiltInTheBackgroundAfterTheRowIsSent) {
  // Sparse files: the package passes 1 GiB without writing much.
  const std::string w = make_wedding({{"a.mp4", ""}, {"b.mp4", ""}});
  for (const char* name : {"a.mp4", "b.mp4"})
    std::filesystem::resize_file(folder_of(1) / name, (520LL << 20));
  (void)scanner::index_wedding_files(state, w);
  auto d = create_delivery(state, w, std::nullopt, "email", base, std::nullopt);
  ASSERT_TRUE(d) << d.error().message;
  EXPECT_EQ(d->status, "sent");
  EXPECT_EQ(d->packaging, "lazy_zip");
  EXPECT_EQ(d->zip_size, 1040LL << 20);  // the files' sum until the archive exists
  auto builds = state.download_server->builds();
  for (int i = 0; i < 300; ++i) {
    auto s = builds->build_state(d->id);
    if (s && !s->running) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto s = builds->build_state(d->id);
  ASSERT_TRUE(s);
  ASSERT_FALSE(s->running);
  EXPECT_FALSE(s->error) << *s->error;
  auto db = state.db->lock();
  auto built = get_delivery(db.conn(), d->id);
  ASSERT_TRUE(built);
  EXPECT_TRUE(is_delivery_ready(*built));
  EXPECT_EQ(static_cast<std::uint64_t>(*built->zip_size), std::filesystem::file_size(*built->zip_path));
  EXPECT_FALSE(std::filesystem::exists(*built->zip_path + ".part"));
}

TEST_F(Deliveries, RefreshingALinkSaysItsRealLifetime) {
  const std::string w = make_wedding({{"a.jpg", "1"}, {"b.jpg", "2"}});
  auto d = create_delivery(state, w, std::nullopt, "email", "https://old.example", std::nullopt);
  ASSERT_TRUE(d);
  sql("UPDATE deliveries SET zip_size = 6 * 1073741824 WHERE id = '" + d->id + "'");
  auto renewed = refresh_delivery_link_cmd(state, d->id, "https://new.example");
  ASSERT_TRUE(renewed) << renewed.error().message;
  EXPECT_TRUE(renewed->link_url->starts_with("https://new.example/indir?t="));
  EXPECT_EQ(link_days_left(*renewed), 14);
  EXPECT_EQ(count("SELECT COUNT(*) FROM activity_log WHERE event_type = 'link_refreshed' AND "
                  "message = 'İndirme linki yenilendi (14 gün)'"),
            1);

  sql("UPDATE deliveries SET status = 'failed' WHERE id = '" + d->id + "'");
  auto refused = refresh_delivery_link_cmd(state, d->id, "https://new.example");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Yalnızca gönderilmiş teslimatların linki yenilenebilir.");
  EXPECT_EQ(refresh_delivery_link_cmd(state, "yok", base).error().message, "Query returned no rows");
}

TEST_F(Deliveries, RefreshingAllRenewsOnlyTheStaleOnes) {
  const std::string w = make_wedding({{"a.jpg", "1"}});
  for (const char* old : {"https://x.ngrok-free.app", "https://old.example", "https://new.example"})
    ASSERT_TRUE(create_delivery(state, w, std::nullopt, "email", old, std::nullopt));
  EXPECT_EQ(refresh_all_links_to_base(state, "https://new.example/"), 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries WHERE link_url LIKE 'https://new.example/indir?t=%'"), 3);
  EXPECT_EQ(refresh_all_links_to_base(state, "https://new.example"), 0u);
  EXPECT_EQ(refresh_all_links_to_base(state, "   "), 0u);
}

TEST_F(Deliveries, PreviewCountsOnlyWhatIsStillOnDisk) {
  const std::string w = make_wedding({{"a.jpg", "12"}, {"b.mp4", "345"}, {"c.pdf", "6789"}});
  auto p = build_delivery_preview(state, w);
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->couple_label, "Elif & Can");
  EXPECT_EQ(p->venue, "Kır Bahçesi");
  EXPECT_EQ(p->photo_count, 1);
  EXPECT_EQ(p->video_count, 1);
  EXPECT_EQ(p->total_size_bytes, 9);
  EXPECT_EQ(p->files.size(), 3u);
  for (const char* f : {"a.jpg", "b.mp4", "c.pdf"}) std::filesystem::remove(folder_of(1) / f);
  p = build_delivery_preview(state, w);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->total_size_bytes, 0);
  EXPECT_TRUE(p->files.empty());
  EXPECT_EQ(build_delivery_preview(state, "yok").error().message, "Query returned no rows");
}

TEST(PackageFileName, SafeOnEveryFileSystem) {
  EXPECT_EQ(package_file_name("Elif & Can"), "Elif & Can.zip");
  EXPECT_EQ(package_file_name("A/B: \"C\"?"), "A_B_ _C__.zip");
  EXPECT_EQ(package_file_name("  ...  "), "teslim.zip");
  EXPECT_EQ(package_file_name(""), "teslim.zip");
}

}  // namespace
}  // namespace velmora::delivery

namespace velmora::delivery {
namespace {

class FreeSpace : public test::DeliveryStudio {};

TEST_F(FreeSpace, APackageThatDoesNotFitIsRefusedBeforeAnyMail) {
  const auto folder = dir.path / "Velmora" / "deliveries";
  std::filesystem::create_directories(folder);
  const auto free_now = static_cast<std::int64_t>(std::filesystem::space(folder).available);
  const std::int64_t each = free_now / 2 + (1LL << 30);
  if (2 * each > kMaxPackageBytes) GTEST_SKIP() << "more than 100 GB free: the size limit comes first";
  const std::string w = make_wedding({{"a.mp4", ""}, {"b.mp4", ""}});
  for (const char* name : {"a.mp4", "b.mp4"}) std::filesystem::resize_file(folder_of(1) / name, each);  // sparse
  (void)scanner::index_wedding_files(state, w);
  auto d = create_delivery(state, w, std::nullopt, "email", base, std::nullopt);
  ASSERT_FALSE(d);
  EXPECT_TRUE(d.error().message.starts_with("Diskte yeterli boş alan yok: ")) << d.error().message;
  EXPECT_TRUE(d.error().message.ends_with(" boş.")) << d.error().message;
  EXPECT_NE(d.error().message.find(" gerekli, "), std::string::npos) << d.error().message;
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries WHERE status = 'failed' AND error_msg LIKE 'Diskte%'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries WHERE link_url IS NOT NULL"), 0);  // nothing to mail
}

TEST(FreeSpaceCheck, ComparesWithWhatTheDiskHas) {
  test::TempDir dir;
  EXPECT_TRUE(check_free_space(dir.path, 1));
  auto refused = check_free_space(dir.path, std::numeric_limits<std::int64_t>::max() / 2);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("Diskte yeterli boş alan yok: ")) << refused.error().message;
}

}  // namespace
}  // namespace velmora::delivery
