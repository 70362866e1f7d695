// Golden compact texts of the records the program writes, one table per group; every
// text is also handed to node's JSON.parse.
#include <gtest/gtest.h>

#include "records/command_results.hpp"
#include "records/node_json.hpp"
#include "records/settings_json.hpp"
#include "records/stored_rows.hpp"
#include "records/weddings.hpp"

namespace velmora::records {
namespace {

struct Golden {
  std::string got;
  std::string want;
};

void expect_golden(const std::vector<Golden>& cases) {
  std::vector<std::string> texts;
  for (const auto& c : cases) {
    EXPECT_EQ(c.got, c.want);
    texts.push_back(c.got);
  }
  testing::expect_node_parses(texts);
}

Wedding bare_wedding() {
  return {.id = "w1", .date = "2025-06-01", .venue = "Kır Bahçesi", .email_primary = "beklemede@musteri-yok.local",
          .phone_primary = "+900000000000", .status = "pending", .created_at = "2025-01-02T03:04:05+00:00",
          .updated_at = "2025-01-02T03:04:05.5+00:00", .file_count = 0, .photo_count = 0, .video_count = 0,
          .total_size_bytes = 0};
}

constexpr std::string_view kBareWedding =
    R"({"id":"w1","date":"2025-06-01","time":null,"venue":"Kır Bahçesi","hall":null,"bride_name":null,)"
    R"("groom_name":null,"email_primary":"beklemede@musteri-yok.local","phone_primary":"+900000000000",)"
    R"("email_secondary":null,"phone_secondary":null,"status":"pending","created_at":"2025-01-02T03:04:05+00:00",)"
    R"("updated_at":"2025-01-02T03:04:05.5+00:00","file_count":0,"photo_count":0,"video_count":0,"total_size_bytes":0})";

TEST(Golden, WeddingRecords) {
  Wedding full = bare_wedding();
  full.time = "18:30";
  full.hall = "";
  full.bride_name = "Ayşe";
  full.groom_name = "Mehmet \"Memo\"";
  full.total_size_bytes = 5000000000;
  full.file_count = std::nullopt;

  const WeddingFolder folder{.id = "f1", .wedding_id = "w1", .path = "/srv/Düğünler/2025", .label = std::nullopt,
                             .last_scan = "t", .accessible = false};
  WeddingFolder reachable = folder;
  reachable.accessible = true;
  reachable.label = "Ana klasör";

  expect_golden({
      {wedding_to_json(bare_wedding()), std::string(kBareWedding)},
      {wedding_to_json(full),
       R"({"id":"w1","date":"2025-06-01","time":"18:30","venue":"Kır Bahçesi","hall":"","bride_name":"Ayşe",)"
       R"("groom_name":"Mehmet \"Memo\"","email_primary":"beklemede@musteri-yok.local","phone_primary":"+900000000000",)"
       R"("email_secondary":null,"phone_secondary":null,"status":"pending","created_at":"2025-01-02T03:04:05+00:00",)"
       R"("updated_at":"2025-01-02T03:04:05.5+00:00","file_count":null,"photo_count":0,"video_count":0,)"
       R"("total_size_bytes":5000000000})"},
      {wedding_match_to_json({bare_wedding(), 55}), fmt::format(R"({{"wedding":{},"score":55.0}})", kBareWedding)},
      {to_json(std::vector<WeddingMatch>{}), "[]"},
      {to_json(std::vector<Wedding>{bare_wedding(), bare_wedding()}), fmt::format("[{0},{0}]", kBareWedding)},
      {wedding_folder_to_json(folder),
       R"({"id":"f1","wedding_id":"w1","path":"/srv/Düğünler/2025","label":null,"last_scan":"t","accessible":false})"},
      {wedding_folder_to_json(reachable),
       R"({"id":"f1","wedding_id":"w1","path":"/srv/Düğünler/2025","label":"Ana klasör","last_scan":"t","accessible":true})"},
  });
}

TEST(Golden, StoredRows) {
  const FileIndexEntry entry{"e1", "w1", "/srv/a<b>.jpg", "a<b>.jpg", "jpg", 2048, "document", "t"};
  const Delivery empty{.id = "d1", .wedding_id = "w1", .channel = "email", .status = "queued", .created_at = "t"};
  Delivery chosen = empty;
  chosen.selected_file_ids = R"(["a","b"])";
  chosen.file_count = 2;
  chosen.packaging = "zip";

  expect_golden({
      {file_index_entry_to_json(entry),
       R"({"id":"e1","wedding_id":"w1","full_path":"/srv/a<b>.jpg","filename":"a<b>.jpg","extension":"jpg",)"
       R"("size_bytes":2048,"file_type":"document","indexed_at":"t"})"},
      {delivery_to_json(empty),
       R"({"id":"d1","wedding_id":"w1","session_id":null,"channel":"email","file_count":null,"zip_size":null,)"
       R"("zip_path":null,"download_filename":null,"link_url":null,"status":"queued","error_msg":null,)"
       R"("created_at":"t","completed_at":null,"downloaded_at":null,"download_count":null,"link_expires_at":null,)"
       R"("reminder_sent_at":null,"email_sent_at":null,"email_error":null,"packaging":null,"selected_file_ids":null})"},
      {delivery_to_json(chosen),
       R"({"id":"d1","wedding_id":"w1","session_id":null,"channel":"email","file_count":2,"zip_size":null,)"
       R"("zip_path":null,"download_filename":null,"link_url":null,"status":"queued","error_msg":null,)"
       R"("created_at":"t","completed_at":null,"downloaded_at":null,"download_count":null,"link_expires_at":null,)"
       R"("reminder_sent_at":null,"email_sent_at":null,"email_error":null,"packaging":"zip",)"
       R"("selected_file_ids":"[\"a\",\"b\"]"})"},
      {audit_entry_to_json({"a1", "photographer", "delivery.send", "w1", std::nullopt, "3 dosya", "t", "Ayşe & Ali"}),
       R"({"id":"a1","actor":"photographer","action":"delivery.send","wedding_id":"w1","resource_id":null,)"
       R"("details":"3 dosya","created_at":"t","wedding_label":"Ayşe & Ali"})"},
      {activity_entry_to_json({"v1", std::nullopt, "d1", "delivery_sent", "Gönderildi", "t", std::nullopt}),
       R"({"id":"v1","wedding_id":null,"delivery_id":"d1","event_type":"delivery_sent","message":"Gönderildi",)"
       R"("created_at":"t","wedding_label":null})"},
      {watched_root_to_json({"r1", "/media/arşiv", "t"}), R"({"id":"r1","path":"/media/arşiv","added_at":"t"})"},
      {disk_status_to_json({.path = "C:\\", .label = "Yerel Disk (C:)", .disk_type = "volume"}),
       R"x({"id":null,"path":"C:\\","accessible":true,"label":"Yerel Disk (C:)","wedding_id":null,)x"
       R"x("disk_type":"volume","total_bytes":null,"available_bytes":null})x"},
      {message_session_to_json({"s1", "whatsapp", "905321234567", std::nullopt, "OTP_PENDING", 2, "c", "u", std::nullopt}),
       R"({"id":"s1","channel":"whatsapp","sender_id":"905321234567","wedding_id":null,"state":"OTP_PENDING",)"
       R"("attempt_count":2,"created_at":"c","updated_at":"u","wedding_label":null})"},
      {session_message_to_json({"m1", "s1", "inbound", "Merhaba,\nfotoğraflar?", "t"}),
       R"({"id":"m1","session_id":"s1","direction":"inbound","content":"Merhaba,\nfotoğraflar?","created_at":"t"})"},
      {gallery_item_to_json(gallery_item(entry)), R"({"id":"e1","name":"a<b>.jpg","kind":"photo"})"},
      {to_json(std::vector<FileIndexEntry>{}), "[]"},
  });

  FileIndexEntry video = entry;
  video.file_type = "video";
  EXPECT_EQ(gallery_item(video).kind, "video");
}

TEST(Golden, GalleryScriptArrayHidesEveryLessThan) {
  const std::vector<GalleryItem> items{{"e1", "a<b.jpg", "photo"}, {"e2", "</script><b>", "video"}};
  const std::string script = gallery_items_script_json(items);
  EXPECT_EQ(script, R"([{"id":"e1","name":"a\u003cb.jpg","kind":"photo"},)"
                    R"({"id":"e2","name":"\u003c/script>\u003cb>","kind":"video"}])");
  EXPECT_EQ(script.find('<'), std::string::npos);
  // The page's script reads the names back unchanged.
  EXPECT_EQ(testing::run_node({script}, "const a = JSON.parse(texts[0]); process.stdout.write(a[0].name + '|' + a[1].name);"),
            "a<b.jpg|</script><b>");
}

TEST(Golden, CommandResults) {
  const Delivery delivery{.id = "d1", .wedding_id = "w1", .channel = "email", .status = "sent", .created_at = "t",
                          .email_error = "SMTP kapalı"};
  const std::string delivery_text = delivery_to_json(delivery);
  DashboardStats stats;
  stats.total_size_bytes = 1610612736;
  stats.total_size_gb = 1610612736.0 / 1073741824.0;
  stats.delivered_today_labels = {"Ayşe & Ali"};
  stats.recent_sessions = {{"s1", "email", "a@b.c", "w1", "VERIFIED", 0, "c", "u", "Ayşe & "}};

  expect_golden({
      {whatsapp_status_to_json({true, false, "123", "Relay yanıt vermiyor"}),
       R"({"configured":true,"connected":false,"phone_id":"123","message":"Relay yanıt vermiyor"})"},
      {test_delivery_result_to_json({delivery, false, "SMTP kapalı"}),
       fmt::format(R"({{"delivery":{},"email_sent":false,"email_error":"SMTP kapalı"}})", delivery_text)},
      {test_delivery_result_to_json({delivery, true, std::nullopt}),
       fmt::format(R"({{"delivery":{},"email_sent":true,"email_error":null}})", delivery_text)},
      {inbound_message_result_to_json({"s1", "Kodunuz gönderildi", "OTP_PENDING", "w1", std::nullopt}),
       R"({"session_id":"s1","reply":"Kodunuz gönderildi","state":"OTP_PENDING","wedding_id":"w1",)"
       R"("delivery_id":null,"dev_otp":null})"},
      {bulk_scan_result_to_json({2, 10, 345, {"w1", "w2"}}),
       R"({"discovered":2,"scanned":10,"total_files":345,"discovered_ids":["w1","w2"]})"},
      {dashboard_stats_to_json({}),
       R"({"pending_messages":0,"ready_weddings":0,"delivered_today":0,"delivered_today_labels":[],)"
       R"("total_size_bytes":0,"total_size_gb":0.0,"recent_sessions":[]})"},
      {dashboard_stats_to_json(stats),
       R"({"pending_messages":0,"ready_weddings":0,"delivered_today":0,"delivered_today_labels":["Ayşe & Ali"],)"
       R"("total_size_bytes":1610612736,"total_size_gb":1.5,"recent_sessions":[{"id":"s1","channel":"email",)"
       R"("sender_id":"a@b.c","wedding_id":"w1","state":"VERIFIED","attempt_count":0,"created_at":"c",)"
       R"("updated_at":"u","wedding_label":"Ayşe & "}]})"},
      {save_settings_result_to_json({true, false}), R"({"workspace_reset":true,"tunnel_restarted":false})"},
      {contact_file_result_to_json({"/srv/d/contact.json", std::nullopt}),
       R"({"path":"/srv/d/contact.json","folder_label":null})"},
      {remove_watched_root_result_to_json({1, 3}), R"({"removed_projects":1,"removed_folders":3})"},
      {delivery_preview_to_json({"Ayşe & Ali", "a@b.c", "+90", "Salon", 1, 0, 2048,
                                 {{"e1", "w1", "/p/a.jpg", "a.jpg", "jpg", 2048, "photo", "t"}}}),
       R"({"couple_label":"Ayşe & Ali","email_primary":"a@b.c","phone_primary":"+90","venue":"Salon",)"
       R"("photo_count":1,"video_count":0,"total_size_bytes":2048,"files":[{"id":"e1","wedding_id":"w1",)"
       R"("full_path":"/p/a.jpg","filename":"a.jpg","extension":"jpg","size_bytes":2048,"file_type":"photo",)"
       R"("indexed_at":"t"}]})"},
      {folder_scan_results_to_json({{"w1", 3, 2, 1, 900, {"/yok"}}, {"w2", 0, 0, 0, 0, {}}}),
       R"([{"wedding_id":"w1","files_found":3,"photos":2,"videos":1,"total_bytes":900,"inaccessible_paths":["/yok"]},)"
       R"({"wedding_id":"w2","files_found":0,"photos":0,"videos":0,"total_bytes":0,"inaccessible_paths":[]}])"},
      {open_report_result_to_json({}), R"({"opened":true,"message":null})"},
      {report_export_result_to_json({"/home/s/Rapor \"Haziran\".pdf", 12}),
       R"({"path":"/home/s/Rapor \"Haziran\".pdf","rowCount":12})"},
      {update_check_result_to_json({"0.1.16", "0.2.0", "Yenilikler\n- hız", "https://example.test/v.deb", true}),
       R"({"current_version":"0.1.16","latest_version":"0.2.0","notes":"Yenilikler\n- hız",)"
       R"("download_url":"https://example.test/v.deb","available":true})"},
      {scan_result_to_json({1, 2, 3, 6, {"w9"}}),
       R"({"discovered":1,"updated":2,"skipped":3,"folders_scanned":6,"discovered_ids":["w9"]})"},
      {tunnel_tools_to_json({true, false, false}),
       R"({"cloudflaredInstalled":true,"ngrokInstalled":false,"boreInstalled":false})"},
      {install_context_to_json({.bundle_path = "C:\\Program Files\\Velmora\\velmora.exe"}),
       R"({"needs_install":false,"source":"installed","bundle_path":"C:\\Program Files\\Velmora\\velmora.exe"})"},
      {backup_result_to_json({"/home/s/yedek.zip", 123456}), R"({"path":"/home/s/yedek.zip","size_bytes":123456})"},
      {restore_result_to_json({}),
       R"({"needs_restart":true,"message":"Yedek geri yüklendi. Değişikliklerin uygulanması için uygulamayı yeniden başlatın."})"},
      {assistant_thread_to_json({"t1", "Yeni sohbet", "c", "u", 4}),
       R"({"id":"t1","title":"Yeni sohbet","createdAt":"c","updatedAt":"u","messageCount":4})"},
      {assistant_message_to_json({"assistant", "Bu ay 3 teslimat var."}),
       R"({"role":"assistant","content":"Bu ay 3 teslimat var."})"},
  });
}

TEST(Golden, TunnelStatusKeepsItsKeyOrder) {
  const TunnelStatus starting{.message = "Bağlantı başlatılıyor..."};
  const TunnelStatus ready{true, true, "https://a.trycloudflare.com", std::nullopt, "Hazır — müşteri linkleri çalışır",
                           "cloudflared"};
  expect_golden({
      {serialize_tunnel_status(starting),
       R"({"running":false,"ready":false,"url":null,"error":null,"message":"Bağlantı başlatılıyor...","provider":null})"},
      {serialize_tunnel_status(ready),
       R"({"running":true,"ready":true,"url":"https://a.trycloudflare.com","error":null,)"
       R"("message":"Hazır — müşteri linkleri çalışır","provider":"cloudflared"})"},
  });
}

TEST(Golden, SettingsRecord) {
  // Every field set here: the store's defaults are not part of the form.
  const AppSettings settings{"smtp.gmail.com", 587, "", "a\"b\\c", "", "", 993, "", "", "off", "", "", "", "",
                             "", "", "", "", "", "", "", "", "", false, "wedding", "auto", "", ""};
  expect_golden({
      {app_settings_to_json(settings),
       R"({"smtp_host":"smtp.gmail.com","smtp_port":587,"smtp_user":"","smtp_password":"a\"b\\c","smtp_from":"",)"
       R"("imap_host":"","imap_port":993,"imap_user":"","imap_password":"","ai_provider":"off","gemini_api_key":"",)"
       R"("groq_api_key":"","openai_api_key":"","openai_model":"","photographer_name":"","photographer_email":"",)"
       R"("profile_image_path":"","relay_url":"","relay_api_key":"","whatsapp_phone_id":"","whatsapp_token":"",)"
       R"("public_download_url":"","ngrok_authtoken":"","dark_mode":false,"workspace_preset":"wedding",)"
       R"("tunnel_provider":"auto","cloudflared_token":"","cloudflared_url":""})"},
  });
}

}  // namespace
}  // namespace velmora::records
