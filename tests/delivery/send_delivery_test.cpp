// The delivery commands end to end: the dispatcher, our download server on a "public"
// loopback address (127.0.0.2) that the tunnel state reports, a real mail server with a
// test CA, and the customer's side with curl and unzip.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "commands/invoke_helper.hpp"
#include "delivery/delivery_service.hpp"
#include "delivery/links.hpp"
#include "delivery/public_base.hpp"
#include "tunnel/public_base_world.hpp"
#include "delivery_fixture.hpp"
#include "peers/peer_process.hpp"

namespace velmora::delivery {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Ties the studio's server to the command dispatcher. SetUp reports the server's address as a
// ready tunnel and then makes the handler; a test stores the mail settings, sends commands with
// invoke() and reads the delivered mail with mails(). The certificates are made once for the
// suite.
class SendDelivery : public test::DeliveryStudio {
 protected:
  std::string bind_address() const override { return "127.0.0.2"; }

  // Runs before the first fixture object exists, which the initialiser of ca relies on.
  static void SetUpTestSuite() {
    pki_dir_ = new test::TempDir;
    test::make_test_pki(pki_dir_->path);
  }
  static void TearDownTestSuite() {
    delete pki_dir_;
    pki_dir_ = nullptr;
  }

  void SetUp() override {
    DeliveryStudio::SetUp();
    // Comes after the base class's SetUp, because it works on the state and the address found
    // there.
    state.tunnel->update([&](records::TunnelStatus& s) {
      // Both flags are needed: a tunnel that is only running would make the address resolution
      // wait.
      s.running = s.ready = true;
      s.url = base;
      s.message = "Hazır — müşteri linkleri çalışır";
    });
    handler = commands::command_dispatcher(commands::CommandDispatcher(
        {.runtime = std::make_shared<commands::Runtime>(4, 8), .state = state, .data_dir = dir.path / "Velmora"}));
  }

  // The SMTP settings of a running peer.
  void use_mail_server(int port) {
    // Written as an upsert so that a test can call it again: the refused-login test moves to a
    // second mail server this way, and only the port changes.
    sql(fmt::format("INSERT INTO settings (key, value) VALUES ('smtp_host', '127.0.0.1'), ('smtp_port', '{}'),"
                    "('smtp_user', 'u'), ('smtp_password', 'p'), ('smtp_from', 'studio@example.test'),"
                    "('photographer_name', 'Foto Ayna') "
                    "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                    port));
  }

  // The answer is an object with either "resolve" or "reject", so a test can compare it whole or
  // index into the expected half.
  json invoke(const std::string& name, const json& args) {
    const std::string answer = commands::testing::invoke(handler, name, args.dump());
    return json::parse(answer);
  }

  // The parameter hides the fixture's dir: the folder meant here is the mail server's inbox. If it
  // does not exist, the list is empty and no error is raised.
  std::vector<json> mails(const fs::path& dir) {
    std::vector<fs::path> files;
    if (fs::exists(dir))
      for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".eml") files.push_back(e.path());
    // Sorted by path, since a directory has no fixed order.
    std::sort(files.begin(), files.end());
    std::vector<json> out;
    for (const auto& f : files) out.push_back(json::parse(test::read_mail_json(f)));
    return out;
  }

  static test::TempDir* pki_dir_;
  // Initialised anew for each test and before SetUp runs, so the variable is already set when the
  // handler is made.
  test::ScopedEnv ca{"VELMORA_TEST_CA_FILE", (pki_dir_->path / "ca.pem").string()};
  commands::InvokeHandler handler;  // made once the state is complete
};
test::TempDir* SendDelivery::pki_dir_ = nullptr;

TEST_F(SendDelivery, TheCustomerGetsTheMailAndThePackage) {
  const fs::path inbox = dir.path / "inbox";
  // The peer must report that it is ready before its port can be asked for.
  test::PeerProcess smtp(test::smtp_peer_argv(pki_dir_->path, inbox));
  ASSERT_TRUE(smtp.ready());
  use_mail_server(smtp.port("starttls"));
  const std::string photo = random_bytes(700000, 1), clip = random_bytes(1200000, 2);
  // The third file is not asked for below, so it must be missing from the package and from the
  // count in the mail.
  const std::string w = make_wedding({{"Gelin.jpg", photo}, {"Klip.mp4", clip}, {"Fazla.jpg", "x"}});
  const auto ids = file_ids(w);

  const json answer = invoke("send_test_delivery",
                             {{"weddingId", w}, {"fileIds", {ids.at("Gelin.jpg"), ids.at("Klip.mp4")}}});
  // Stops the test here on a rejection, since everything below reads from "resolve".
  ASSERT_TRUE(answer.contains("resolve")) << answer;
  const json& result = answer["resolve"];
  EXPECT_EQ(result["email_sent"], true);
  EXPECT_EQ(result["email_error"], nullptr);
  EXPECT_EQ(result["delivery"]["status"], "sent");
  EXPECT_NE(result["delivery"]["email_sent_at"], nullptr);
  // The same link is looked for in the mail and then followed, so the stored, the mailed and the
  // working link are shown to be one.
  const std::string link = result["delivery"]["link_url"];
  EXPECT_TRUE(link.starts_with(base + "/indir?t=")) << link;

  const auto received = mails(inbox);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["subject"], "Elif & Can - Düğün Fotoğraflarınız Hazır");
  EXPECT_EQ(received[0]["to"], "musteri@example.test");
  EXPECT_EQ(received[0]["charset"], "utf-8");
  const std::string body = received[0]["body"];
  EXPECT_NE(body.find(link), std::string::npos) << body;
  EXPECT_NE(body.find("1 fotoğraf, 1 video"), std::string::npos) << body;  // the delivered files

  // The customer follows the link.
  const fs::path got = dir.path / "got.zip";
  // The mailed link opens a page and not the package itself, which has its own path below.
  const std::string page = test::run_command("curl -s '" + link + "'");
  EXPECT_NE(page.find("Fotoğrafları İndir (ZIP)"), std::string::npos);
  // query_param returns the token decoded, so its ":" has to be encoded again for the new address.
  const std::string file_url = base + "/indir/dosya?t=" + percent_encode(*query_param(link, "t"));
  EXPECT_EQ(test::run_command("curl -s -o " + test::shell_quoted(got) + " -w '%{http_code}' '" + file_url + "'"), "200");
  EXPECT_EQ(test::run_command("unzip -Z1 " + test::shell_quoted(got) + " | sort"), "Gelin.jpg\nKlip.mp4\n");
  // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print the binary contents on a
  // mismatch.
  EXPECT_TRUE(test::run_command("unzip -p " + test::shell_quoted(got) + " Gelin.jpg") == photo);
  EXPECT_TRUE(test::run_command("unzip -p " + test::shell_quoted(got) + " Klip.mp4") == clip);

  // A download that broke off is resumed with curl -C -.
  const fs::path part = dir.path / "resumed.zip";
  // The range includes both ends, so 0-99999 is exactly 100000 bytes.
  test::run_command("curl -s -r 0-99999 -o " + test::shell_quoted(part) + " '" + file_url + "'");
  ASSERT_EQ(fs::file_size(part), 100000u);
  // curl takes the size of the partial file as its starting point and asks for the rest from byte
  // 100000; a server that honours this answers 206, not 200.
  EXPECT_EQ(test::run_command("curl -s -C - -o " + test::shell_quoted(part) + " -w '%{http_code}' '" + file_url + "'"),
            "206");
  EXPECT_TRUE(read(part) == read(got));
  // The two are the full download and the first range, which began at byte 0. Opening the page
  // added nothing either.
  EXPECT_EQ(count("SELECT download_count FROM deliveries"), 2);  // the resume did not count
}

TEST_F(SendDelivery, ARefusedLoginStillLeavesTheDeliveryAndItsError) {
  const fs::path inbox = dir.path / "inbox";
  test::PeerProcess smtp(test::smtp_peer_argv(pki_dir_->path, inbox, {"--refuse-login"}));
  ASSERT_TRUE(smtp.ready());
  use_mail_server(smtp.port("starttls"));
  const std::string w = make_wedding({{"a.jpg", "1"}});
  // A failed mail does not reject the command: the delivery exists by then, and the error is found
  // both beside it and stored in it.
  const json result = invoke("send_test_delivery", {{"weddingId", w}})["resolve"];
  const std::string sentence =
      "SMTP girişi başarısız. Gmail kullanıyorsanız normal şifre yerine uygulama şifresi girin "
      "(Ayarlar → SMTP).";
  EXPECT_EQ(result["email_sent"], false);
  EXPECT_EQ(result["email_error"], sentence);
  EXPECT_EQ(result["delivery"]["email_error"], sentence);
  EXPECT_EQ(result["delivery"]["email_sent_at"], nullptr);

  // The studio fixes the password and sends again: the link is renewed, the error cleared.
  test::PeerProcess good(test::smtp_peer_argv(pki_dir_->path, inbox));
  ASSERT_TRUE(good.ready());
  use_mail_server(good.port("starttls"));
  const std::string id = result["delivery"]["id"];
  // The command resolves to null, so its effect has to be read with get_delivery_status.
  EXPECT_EQ(invoke("resend_delivery_email", {{"deliveryId", id}}), json({{"resolve", nullptr}}));
  const json after = invoke("get_delivery_status", {{"id", id}})["resolve"];
  EXPECT_EQ(after["email_error"], nullptr);
  EXPECT_NE(after["email_sent_at"], nullptr);
  EXPECT_EQ(mails(inbox).size(), 1u);
}

TEST_F(SendDelivery, RefusalsBeforeAnythingIsStored) {
  const std::string placeholder = make_wedding({{"a.jpg", "1"}}, "Elif", "Can", "beklemede@musteri-yok.local");
  EXPECT_EQ(invoke("send_test_delivery", {{"weddingId", placeholder}}),
            json({{"reject", "Müşteri e-postası tanımlı değil. Kaydı düzenleyip geçerli bir Gmail/e-posta "
                             "adresi girin (beklemede@… olmamalı)."}}));
  // The placeholder address is still in place, yet the complaint is now about the venue: date and
  // venue are checked before the address, and a venue of blanks counts as empty.
  sql("UPDATE weddings SET venue = '   ' WHERE id = '" + placeholder + "'");
  EXPECT_EQ(invoke("send_test_delivery", {{"weddingId", placeholder}}),
            json({{"reject", "Düğün teslimatı için kayıtta tarih ve mekan alanları dolu olmalı. Kaydı "
                             "düzenleyip tekrar deneyin."}}));
  // Neither refusal may leave a row behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries"), 0);

  const std::string w = make_wedding({{"a.jpg", "1"}});
  // An explicit empty list is refused, whereas leaving fileIds out, as other tests do, is
  // accepted. This refusal comes later than those above and does leave a row, marked failed.
  EXPECT_EQ(invoke("create_delivery", {{"weddingId", w}, {"channel", "email"}, {"fileIds", json::array()}}),
            json({{"reject", std::string(kNoFilesMessage)}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries WHERE status = 'failed'"), 1);
}

TEST_F(SendDelivery, Port465SpeaksTlsFromTheFirstByte) {
  const fs::path inbox = dir.path / "inbox465";
  test::PeerProcess smtp(test::smtp_peer_argv(pki_dir_->path, inbox, {"--tls-port", "465"}));
  // Unlike the other peers this one needs a fixed port, which may be taken or, being below 1024,
  // need special rights.
  if (!smtp.ready()) GTEST_SKIP() << "port 465 is not available to this test run";
  // use_mail_server stores no TLS mode, so the port number is all that can tell the sender to
  // start with TLS instead of STARTTLS.
  use_mail_server(465);
  const std::string w = make_wedding({{"a.jpg", "1"}});
  const json result = invoke("send_test_delivery", {{"weddingId", w}})["resolve"];
  EXPECT_EQ(result["email_sent"], true) << result;
  EXPECT_EQ(mails(inbox).size(), 1u);
}

TEST_F(SendDelivery, OnlyOurOwnServerIsTakenForThePublicAddress) {
  // Somebody else's server on the address the tunnel reports: "Velmora OK", no proof.
  httplib::Server impostor;
  // Gives the text that a check by content alone would accept.
  impostor.Get("/health", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("Velmora OK", "text/plain");
  });
  // Binding comes before the thread starts, so the port is known here and can go into the address.
  const int port = impostor.bind_to_any_port("127.0.0.2");
  std::thread serving([&] { impostor.listen_after_bind(); });
  while (!impostor.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string foreign = "http://127.0.0.2:" + std::to_string(port);
  state.tunnel->update([&](records::TunnelStatus& s) { s.url = foreign; });

  PublicLinkWorld world = tunnel::public_link_world(state);  // real checks, no real waiting
  auto clock = std::chrono::steady_clock::now();
  // Both functions must be replaced together: with a sleep that returns at once and the real
  // clock, the wait would spin until the real time had passed. They refer to the local clock,
  // which has to outlive world.
  world.sleep = [&](std::chrono::milliseconds d) { clock += d; };
  world.now = [&] { return clock; };
  // Nothing is stored, so the tunnel's address is the only candidate in both calls.
  records::AppSettings settings;
  auto refused = resolve_public_link(world, settings);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kPublicUnreachable);
  // Same world and settings with only the address changed, so the acceptance that follows is due
  // to our server's proof.
  state.tunnel->update([&](records::TunnelStatus& s) { s.url = base; });
  EXPECT_EQ(*resolve_public_link(world, settings), base);
  // stop() lets listen_after_bind return, without which join() would wait forever.
  impostor.stop();
  serving.join();
}

TEST_F(SendDelivery, RefreshingAllLinksFollowsTheNewAddress) {
  const std::string w = make_wedding({{"a.jpg", "1"}, {"b.jpg", "2"}});
  // The whatsapp channel sends no mail, so no mail server is running here.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(invoke("create_delivery", {{"weddingId", w}, {"channel", "whatsapp"}}).contains("resolve"));
  // Moves two of the three links to an earlier tunnel's host, as if the address had changed since.
  // The rows are picked in a subquery because a plain SQLite build has no LIMIT on UPDATE.
  sql("UPDATE deliveries SET link_url = replace(link_url, '" + base + "', 'https://old.trycloudflare.com') "
      "WHERE rowid IN (SELECT rowid FROM deliveries LIMIT 2)");
  // The answer counts the links that were renewed: two, as the third already has the current
  // address. A second run finds nothing left to do and gives 0.
  EXPECT_EQ(invoke("refresh_all_delivery_links_cmd", json::object()), json({{"resolve", 2}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries WHERE link_url LIKE '" + base + "/indir?t=%'"), 3);
  EXPECT_EQ(invoke("refresh_all_delivery_links_cmd", json::object()), json({{"resolve", 0}}));
  const json listed = invoke("list_deliveries", {{"weddingId", w}})["resolve"];
  EXPECT_EQ(listed.size(), 3u);
  const std::string gallery = invoke("get_gallery_link", {{"weddingId", "herhangi"}})["resolve"];
  EXPECT_TRUE(gallery.starts_with(base + "/galeri?t=")) << gallery;
}

}  // namespace
}  // namespace velmora::delivery
