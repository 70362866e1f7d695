// The customer gallery: page, one file by id, the chosen files as a ZIP; and the page in
// a real browser (headless Chromium driven by playwright-core) when one is at hand.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>

#include "delivery/links.hpp"
#include "scanner/indexer.hpp"
#include "delivery_fixture.hpp"
#include "peers/peer_process.hpp"

namespace velmora::delivery {
namespace {

class Gallery : public test::DeliveryStudio {
 protected:
  httplib::Client client() { return httplib::Client("127.0.0.1", state.download_server->port()); }
  std::string gallery_token(const std::string& wedding_id) {
    return *query_param(build_gallery_link(state.download_secret, wedding_id, base), "t");
  }
};

TEST_F(Gallery, PageAssetsAndZip) {
  const std::string photo = random_bytes(2500, 1);
  // The contract and the notes are the studio's, not the customer's gallery.
  const std::string w = make_wedding({{"a<b.jpg", photo}, {"klip.mp4", random_bytes(900, 2)},
                                      {"sozlesme.pdf", "pdf"}, {"notlar.txt", "not"}});
  const std::string other = make_wedding({{"baska.jpg", "x"}}, "Ayşe", "Mert");
  const auto ids = file_ids(w);
  const std::string token = gallery_token(w);
  auto c = client();

  auto page = c.Get("/galeri?t=" + percent_encode(token));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find(R"("name":"a\u003cb.jpg")"), std::string::npos);
  EXPECT_EQ(page->body.find("a<b.jpg"), std::string::npos);
  EXPECT_NE(page->body.find(R"("kind":"video")"), std::string::npos);
  EXPECT_EQ(page->body.find("sozlesme.pdf"), std::string::npos);
  EXPECT_EQ(page->body.find("notlar.txt"), std::string::npos);
  EXPECT_NE(page->body.find("2 dosya"), std::string::npos);

  auto asset = c.Get("/galeri/assets?t=" + percent_encode(token) + "&id=" + ids.at("a<b.jpg"));
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->status, 200);
  EXPECT_TRUE(asset->body == photo);
  EXPECT_EQ(asset->get_header_value("Content-Type"), "image/jpeg");
  EXPECT_EQ(c.Get("/galeri/assets?t=" + percent_encode(token) + "&id=" + file_ids(other).at("baska.jpg"))->status,
            404);  // another wedding's file
  EXPECT_EQ(c.Get("/galeri/assets?t=" + percent_encode(token) + "&id=../../etc/passwd")->status, 404);
  for (const char* studio_file : {"sozlesme.pdf", "notlar.txt"})
    EXPECT_EQ(c.Get("/galeri/assets?t=" + percent_encode(token) + "&id=" + ids.at(studio_file))->status, 404)
        << studio_file;

  auto zip = c.Post("/galeri/indir",
                    "t=" + percent_encode(token) + "&id=" + percent_encode(ids.at("a<b.jpg")) +
                        "&id=" + percent_encode(ids.at("klip.mp4")) + "&id=" +
                        percent_encode(ids.at("sozlesme.pdf")) + "&id=" +
                        percent_encode(file_ids(other).at("baska.jpg")),
                    "application/x-www-form-urlencoded");
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->status, 200);
  EXPECT_EQ(zip->get_header_value("Content-Type"), "application/zip");
  EXPECT_EQ(zip->get_header_value("Content-Length"), std::to_string(zip->body.size()));
  const auto path = dir.path / "galeri.zip";
  write(path, zip->body);
  EXPECT_NE(test::run_command("unzip -tq " + test::shell_quoted(path)).find("No errors"), std::string::npos);
  EXPECT_EQ(test::run_command("unzip -Z1 " + test::shell_quoted(path)), "a<b.jpg\nklip.mp4\n");
  EXPECT_TRUE(test::run_command("unzip -p " + test::shell_quoted(path) + " 'a<b.jpg'") == photo);

  auto none = c.Post("/galeri/indir", "t=" + percent_encode(token), "application/x-www-form-urlencoded");
  EXPECT_EQ(none->status, 400);
  EXPECT_NE(none->body.find("İndirmek için en az bir dosya seçin."), std::string::npos);
}

TEST_F(Gallery, TilesGetASmallRenditionAndDownloadsTheOriginal) {
  if (test::run_command("command -v convert").empty()) GTEST_SKIP() << "no ImageMagick to make a camera JPEG";
  const std::string w = make_wedding({{"dans.jpg", ""}, {"klip.mp4", random_bytes(900, 2)}});
  const auto photo = folder_of(1) / "dans.jpg";
  test::run_command("convert -size 3000x2000 xc:gray +noise Random -quality 90 " + test::shell_quoted(photo));
  ASSERT_GT(std::filesystem::file_size(photo), 200000u);
  (void)scanner::index_wedding_files(state, w);
  const std::string asset = "/galeri/assets?t=" + percent_encode(gallery_token(w)) + "&id=" + file_ids(w).at("dans.jpg");
  auto c = client();

  auto tile = c.Get(asset + "&onizleme=1");
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->status, 200);
  EXPECT_EQ(tile->get_header_value("Content-Type"), "image/jpeg");
  EXPECT_LT(tile->body.size(), std::filesystem::file_size(photo) / 5);
  const auto tile_file = dir.path / "tile.jpg";
  write(tile_file, tile->body);
  EXPECT_EQ(test::run_command("identify -format %wx%h " + test::shell_quoted(tile_file)), "480x320");
  // Made once, kept in the data folder by id, size and time.
  const auto cache = dir.path / "Velmora" / "renditions";
  ASSERT_TRUE(std::filesystem::exists(cache));
  const auto made = std::distance(std::filesystem::directory_iterator(cache), {});
  EXPECT_EQ(made, 1);
  EXPECT_TRUE(c.Get(asset + "&onizleme=1")->body == tile->body);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache), {}), made);

  // The original, whole, without the parameter and in the ZIP.
  auto original = c.Get(asset);
  ASSERT_TRUE(original);
  EXPECT_TRUE(original->body == read(photo));
  // A video tile has no rendition: the file itself.
  auto video = c.Get("/galeri/assets?t=" + percent_encode(gallery_token(w)) + "&id=" + file_ids(w).at("klip.mp4") +
                     "&onizleme=1");
  EXPECT_EQ(video->get_header_value("Content-Type"), "video/mp4");
}

TEST_F(Gallery, InAHeadlessBrowser) {
  const std::filesystem::path ui_modules = std::filesystem::path(VELMORA_TEST_DIR) / ".." / "ui" / "node_modules";
  if (!std::filesystem::exists(ui_modules / "playwright-core") ||
      test::run_command("command -v chromium").empty() || test::run_command("command -v node").empty())
    GTEST_SKIP() << "no playwright-core in ui/node_modules, chromium or node";
  const std::string w = make_wedding({{"a<b>c.jpg", random_bytes(800, 3)}, {"d.jpg", random_bytes(900, 4)}});
  const std::string url = base + "/galeri?t=" + percent_encode(gallery_token(w));
  const auto out = dir.path / "browser.zip";
  const std::string report = test::run_command(
      "NODE_PATH=" + test::shell_quoted(ui_modules) + " timeout 60 node " +
      test::shell_quoted(std::filesystem::path(VELMORA_TEST_DIR) / "delivery" / "gallery_browser.cjs") +
      " '" + url + "' " + test::shell_quoted(out) + " 2>&1");
  EXPECT_NE(report.find("tiles=2"), std::string::npos) << report;
  EXPECT_NE(report.find("names=a<b>c.jpg|d.jpg"), std::string::npos) << report;
  EXPECT_NE(report.find("injected=0"), std::string::npos) << report;
  EXPECT_NE(report.find("csp_errors=0"), std::string::npos) << report;
  ASSERT_TRUE(std::filesystem::exists(out)) << report;
  EXPECT_EQ(test::run_command("unzip -Z1 " + test::shell_quoted(out) + " | sort"), "a<b>c.jpg\nd.jpg\n");
}

}  // namespace
}  // namespace velmora::delivery
