// Download reminders through the SMTP peer (tests/peers/smtp_peer.py) with a test clock
// and a real database: the window's edges, the wording by workspace kind, refused
// recipients and logins with their back-off, and a stamp that fails after the mail went.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>

#include "db/db_handle.hpp"
#include "db/settings.hpp"
#include "db/test_support.hpp"
#include "mail/reminder.hpp"
#include "peers/peer_process.hpp"
#include "texts/vocabulary.hpp"

namespace velmora::mail {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 10:00 UTC on 27 December 2026. Expiry times are set relative to this moment, so the real date
// has no influence.
const TimePoint kStart = std::chrono::sys_days(std::chrono::year(2026) / 12 / 27) + 10h;

TEST(ReminderText, LabelsAndRecordPhrasesByKind) {
  // The label falls back step by step: both names joined with "&", then whichever name is left,
  // then the word for the workspace kind, here "Düğün".
  const auto& wedding = texts::workspace_vocabulary("wedding");
  ReminderCandidate c{"d", "w", "https://l", "a@b.c", "Ayşe", "Mehmet"};
  EXPECT_EQ(reminder_label(c, wedding), "Ayşe & Mehmet");
  c.groom_name = "  ";
  EXPECT_EQ(reminder_label(c, wedding), "Ayşe") << "a blank name is absent";
  c.bride_name.reset();
  c.groom_name = "Mehmet";
  EXPECT_EQ(reminder_label(c, wedding), "Mehmet");
  c.groom_name.reset();
  EXPECT_EQ(reminder_label(c, wedding), "Düğün");
  EXPECT_EQ(reminder_subject("Ayşe & Mehmet"), "Ayşe & Mehmet - İndirme linkiniz dolmak üzere");
  // The last three kinds share one phrase; only the first three have wording of their own.
  const struct { const char* kind; const char* phrase; } kinds[] = {
      {"wedding", "düğününüze"}, {"photo", "çekim kaydınıza"}, {"real_estate", "ilan kaydınıza"},
      {"video", "proje kaydınıza"}, {"generic", "proje kaydınıza"}, {"architecture", "proje kaydınıza"},
  };
  for (const auto& k : kinds)
    EXPECT_EQ(reminder_body("Etiket", texts::workspace_vocabulary(k.kind), "https://l", ""),
              std::string("Merhaba,\n\nEtiket ") + k.phrase +
                  " ait dosya linkinizin süresi 2 gün içinde dolacak.\n\nHenüz indirmediyseniz linkiniz:\n"
                  "https://l\n\nİyi günler,\n")
        << k.kind;
}

// Each test gets its own directory, database file, clock and reminder memory, while the
// certificates are made once for the suite. A test that wants mail sent calls start_peer() first,
// then inserts weddings and their deliveries, and runs passes while moving the clock by hand.
class Reminders : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // GoogleTest calls this before it constructs the first fixture, so `pki_` can be dereferenced
    // in the initializer of `ca`.
    pki_ = new test::TempDir;
    test::make_test_pki(pki_->path);
  }
  static void TearDownTestSuite() { delete pki_; }

  void SetUp() override {
    auto conn = db::open_database(dir.path / "velmora.db");
    ASSERT_TRUE(conn);
    db = std::make_shared<db::DbHandle>(std::move(*conn));
  }
  // Starts the SMTP peer and points the settings at it.
  void start_peer(std::vector<std::string> extra = {}) {
    // The folder must exist before the peer starts, since the peer is given it as the place to
    // store mails, and sent_mails() reads the same folder.
    fs::create_directories(mails);
    peer = std::make_unique<test::PeerProcess>(test::smtp_peer_argv(pki_->path, mails, std::move(extra)));
    ASSERT_TRUE(peer->ready());
    auto conn = db->lock();
    // The port is known only once the peer is ready, so the settings are written after that check.
    // The certificate is accepted because `ca` names the test authority's file in the environment.
    for (auto [k, v] : std::initializer_list<std::pair<std::string_view, std::string>>{
             {"smtp_host", "127.0.0.1"}, {"smtp_port", std::to_string(peer->port("starttls"))},
             {"smtp_user", "u"}, {"smtp_password", "p"}, {"smtp_from", "Stüdyo <studio@example.test>"},
             {"photographer_name", "Foto Ayna"}})
      ASSERT_TRUE(db::set_setting(*conn, k, v));
  }
  // Without a value, a name is stored as NULL. The address is not checked here, so tests can store
  // unusable ones.
  void wedding(const std::string& id, const std::string& email, std::optional<std::string> bride = "Ayşe",
               std::optional<std::string> groom = "Mehmet") {
    auto conn = db->lock();
    ASSERT_TRUE(conn->execute("INSERT INTO weddings (id, date, venue, bride_name, groom_name, email_primary, "
                              "phone_primary) VALUES (?1, '2026-06-01', 'Salon', ?2, ?3, ?4, '+905551112233')",
                              id, bride, groom, email));
  }
  // The defaults describe a delivery that is due for a reminder if its expiry is near: sent, with
  // a link, not downloaded, not reminded. Each test row changes one of these to show that it alone
  // rules the reminder out.
  void delivery(const std::string& id, const std::string& wedding_id, std::optional<TimePoint> expires,
                std::string status = "sent", std::optional<std::string> link = "https://indir.example/indir?t=x",
                bool downloaded = false, bool reminded = false) {
    auto conn = db->lock();
    std::optional<std::string> exp;
    // Expiry is stored as RFC 3339 text; without a value the column stays NULL.
    if (expires) exp = format_rfc3339(*expires);
    ASSERT_TRUE(conn->execute(
        "INSERT INTO deliveries (id, wedding_id, status, link_url, link_expires_at, downloaded_at, reminder_sent_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        id, wedding_id, status, link, exp, downloaded ? std::optional<std::string>("2026-12-26T00:00:00+00:00") : std::nullopt,
        reminded ? std::optional<std::string>("2026-12-26T00:00:00+00:00") : std::nullopt));
  }
  // Returns every mail stored since the test began, not only the last pass's, so an unchanged
  // count after another pass means that it sent nothing.
  std::vector<nlohmann::json> sent_mails() const {
    std::vector<nlohmann::json> out;
    for (const auto& text : test::read_stored_mails(mails)) out.push_back(nlohmann::json::parse(text));
    return out;
  }
  // One pass that succeeds, and what it wrote to stderr.
  std::string pass_errors() {
    ::testing::internal::CaptureStderr();
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value; this way the capture is also ended when the pass fails.
    EXPECT_TRUE(pass());
    return ::testing::internal::GetCapturedStderr();
  }
  // A NULL stamp and a failed query both give nullopt, so an empty result alone does not prove
  // that the row exists.
  std::optional<std::string> stamp_of(const std::string& id) {
    auto conn = db->lock();
    return conn->query_row("SELECT reminder_sent_at FROM deliveries WHERE id = ?1",
                           [](const db::Statement& s) { return s.column_opt_text(0); }, id)
        .value_or(std::nullopt);
  }
  // A failed query gives -1, which no real count can equal, so the comparison fails instead of
  // passing by accident.
  std::int64_t count(std::string_view sql) {
    auto conn = db->lock();
    return conn->query_row(sql, [](const db::Statement& s) { return s.column_i64(0); }).value_or(-1);
  }
  // Passes in a test share `memory`, which is how a wait begun in one pass is still in force in
  // the next.
  Status pass() { return send_download_reminders(*db, memory, {.clock = &clock}); }

  static test::TempDir* pki_;
  test::ScopedEnv ca{"VELMORA_TEST_CA_FILE", (pki_->path / "ca.pem").string()};
  // Declared before `mails`, which is built from its path, and before `db` and `peer`, which are
  // therefore destroyed while the directory still exists.
  test::TempDir dir;
  fs::path mails = dir.path / "mails";
  std::shared_ptr<db::DbHandle> db;
  std::unique_ptr<test::PeerProcess> peer;
  ReminderMemory memory;
  TestClock clock{kStart};
};
test::TempDir* Reminders::pki_ = nullptr;

TEST_F(Reminders, OnlyTheDueUnusedDeliveriesOfRealAddressesAreRemindedOnce) {
  start_peer();
  wedding("w1", "musteri@example.test");
  wedding("w2", "beklemede@musteri-yok.local");
  wedding("w3", "BEKLEMEDE@MUSTERI-YOK.LOCAL.tr");
  wedding("w4", "adres-yok");
  wedding("w5", "isimsiz@example.test", std::nullopt, std::nullopt);
  // 172,800 seconds are exactly 48 hours, and that edge is included; one second more is out. At
  // the other end, a link that expires at this very moment gets no reminder either.
  delivery("edge-in", "w1", kStart + 172'800s);
  delivery("edge-out", "w1", kStart + 172'801s);
  delivery("now", "w1", kStart);
  delivery("past", "w1", kStart - 1h);
  delivery("downloaded", "w1", kStart + 1h, "sent", "https://l", true);
  delivery("reminded", "w1", kStart + 1h, "sent", "https://l", false, true);
  delivery("failed", "w1", kStart + 1h, "failed");
  delivery("no-link", "w1", kStart + 1h, "sent", std::nullopt);
  delivery("no-expiry", "w1", std::nullopt);
  // These three deliveries would be due, but their addresses are unusable: the placeholder, the
  // placeholder in capitals with a longer domain, and text without an @.
  delivery("placeholder", "w2", kStart + 1h);
  delivery("placeholder-case", "w3", kStart + 1h);
  delivery("no-at", "w4", kStart + 1h);
  delivery("nameless", "w5", kStart + 2h);

  ASSERT_TRUE(pass());
  const auto got = sent_mails();
  // Only "edge-in" and "nameless" are left of the thirteen deliveries. The second has no names, so
  // its subject falls back to "Düğün".
  ASSERT_EQ(got.size(), 2u);
  std::set<std::string> subjects, recipients;
  for (const auto& m : got) {
    subjects.insert(m["subject"]);
    recipients.insert(m["to"]);
  }
  EXPECT_EQ(subjects, (std::set<std::string>{"Ayşe & Mehmet - İndirme linkiniz dolmak üzere",
                                             "Düğün - İndirme linkiniz dolmak üzere"}));
  EXPECT_EQ(recipients, (std::set<std::string>{"musteri@example.test", "isimsiz@example.test"}));
  for (const auto& m : got) EXPECT_TRUE(std::string(m["body"]).find("\nFoto Ayna") != std::string::npos);
  EXPECT_EQ(stamp_of("edge-in"), format_rfc3339(kStart));
  EXPECT_EQ(stamp_of("edge-out"), std::nullopt);
  EXPECT_EQ(count("SELECT count(*) FROM activity_log WHERE event_type = 'reminder_sent'"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'reminder.sent' AND resource_id = 'edge-in'"), 1);

  ASSERT_TRUE(pass());
  EXPECT_EQ(sent_mails().size(), 2u) << "a second pass sends nothing";
}

TEST_F(Reminders, WithoutSmtpNothingHappens) {
  wedding("w1", "musteri@example.test");
  delivery("d1", "w1", kStart + 1h);
  // start_peer() was not called, so no SMTP settings exist. The pass must still succeed, and it
  // must leave the delivery unstamped so that it can be reminded later.
  ASSERT_TRUE(pass());
  EXPECT_EQ(stamp_of("d1"), std::nullopt);
}

TEST_F(Reminders, ARefusedRecipientWaitsHalfAnHourTheOthersGoOn) {
  start_peer({"--refuse-rcpt", "red"});
  wedding("w1", "red@example.test");
  wedding("w2", "ok@example.test");
  // 47 hours leave an hour of room inside the 48-hour window, and moving the clock forward only
  // brings the expiry nearer, so both deliveries stay due throughout.
  delivery("d-red", "w1", kStart + 47h);
  delivery("d-ok", "w2", kStart + 47h);
  std::string err = pass_errors();
  EXPECT_TRUE(err.starts_with("Hatırlatma gönderilemedi (d-red): Alıcı e-posta adresi bulunamadı")) << err;
  // One line of output means one failure: the refusal concerns a single address, and the other
  // customer's mail still goes out in the same pass.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(sent_mails().size(), 1u);
  EXPECT_TRUE(stamp_of("d-ok"));

  clock.advance(29min);
  EXPECT_EQ(pass_errors(), "") << "still waiting";
  // 29 and 2 minutes make 31, just past the half hour, so the refused recipient is tried again.
  clock.advance(2min);
  err = pass_errors();
  EXPECT_TRUE(err.starts_with("Hatırlatma gönderilemedi (d-red): ")) << "tried again after 30 minutes";
  EXPECT_EQ(stamp_of("d-red"), std::nullopt);
}

TEST_F(Reminders, ARefusedLoginEndsThePassAndPausesThePasses) {
  start_peer({"--refuse-login"});
  wedding("w1", "a@example.test");
  wedding("w2", "b@example.test");
  delivery("d1", "w1", kStart + 47h);
  delivery("d2", "w2", kStart + 47h);
  std::string err = pass_errors();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "the second customer is not tried: " << err;
  // The two links expire at the same moment, so the check accepts either delivery as the one tried
  // first.
  EXPECT_TRUE(err.starts_with("Hatırlatma gönderilemedi (d")) << err;
  clock.advance(10min);
  EXPECT_EQ(pass_errors(), "") << "passes pause";
  // 31 minutes after the refusal the pause is over. Again there is a single line, as the pass ends
  // at the first refused login.
  clock.advance(21min);
  err = pass_errors();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST_F(Reminders, AFailedStampIsRetriedAndTheMailNeverResent) {
  start_peer();
  wedding("w1", "musteri@example.test");
  delivery("d1", "w1", kStart + 47h);
  {
    // The inner braces let go of the connection before pass() needs the same database handle.
    auto conn = db->lock();
    // The trigger makes only the stamp fail, after the mail has gone out. SQLite keeps a TEMP
    // trigger to the connection that made it, so it works because the pass uses that same
    // connection.
    ASSERT_TRUE(conn->execute_batch(
        "CREATE TEMP TRIGGER no_stamp BEFORE UPDATE OF reminder_sent_at ON deliveries "
        "BEGIN SELECT RAISE(ABORT, 'kilitli'); END;"));
  }
  auto failed = pass();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "kilitli");
  EXPECT_EQ(sent_mails().size(), 1u);
  EXPECT_EQ(count("SELECT count(*) FROM activity_log"), 0) << "the savepoint took the log rows back";
  {
    auto conn = db->lock();
    ASSERT_TRUE(conn->execute_batch("DROP TRIGGER no_stamp;"));
  }
  ASSERT_TRUE(pass());
  // The database holds no trace of the first mail, as its log rows were rolled back, yet the count
  // stays at one: the retry writes the stamp without sending.
  EXPECT_EQ(sent_mails().size(), 1u) << "stamped without a second mail";
  EXPECT_TRUE(stamp_of("d1"));
}

// A clock that clears the running flag at its second reading: the pass reads it once
// before the query, then for the first reminder's stamp.
class FlagClearingClock final : public Clock {
 public:
  FlagClearingClock(TimePoint at, std::atomic<bool>& running) : at_(at), running_(running) {}
  [[nodiscard]] TimePoint now() const override {
    // Only the second reading clears the flag; earlier and later ones just return the fixed time.
    // If the pass read the clock more or less often before the first stamp, the flag would clear
    // at another point and the test would no longer show what it means to.
    if (++readings_ == 2) running_ = false;
    return at_;
  }
  [[nodiscard]] std::chrono::seconds utc_offset(TimePoint) const override { return {}; }

 private:
  TimePoint at_;
  std::atomic<bool>& running_;
  // Mutable because now() is const but has to count its calls.
  mutable int readings_ = 0;
};

TEST_F(Reminders, APassStopsBetweenTwoRemindersOnceTheFlagClears) {
  start_peer();
  wedding("w1", "a@example.test");
  wedding("w2", "b@example.test");
  delivery("d1", "w1", kStart + 47h);
  delivery("d2", "w2", kStart + 47h);
  std::atomic<bool> running{true};
  FlagClearingClock stopping(kStart, running);
  ASSERT_TRUE(send_download_reminders(*db, memory, {.clock = &stopping, .running = &running}));
  EXPECT_EQ(sent_mails().size(), 1u) << "the reminder under way is finished and stamped, the next not begun";
  EXPECT_EQ(count("SELECT count(*) FROM deliveries WHERE reminder_sent_at IS NOT NULL"), 1);
  // The fixture's own pass() has no running flag and its clock still stands at kStart, so the
  // remaining delivery is due and nothing stops it.
  ASSERT_TRUE(pass());
  EXPECT_EQ(sent_mails().size(), 2u) << "the next pass sends the other one";
}

}  // namespace
}  // namespace velmora::mail
