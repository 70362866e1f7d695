// The mail poller's cycle in the test process, against services that are not there: the
// order of its three steps and their stderr lines, the inbox tried without a password,
// and the running flag stopping a cycle and the wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "app/mail_poller.hpp"
#include "db/db_handle.hpp"
#include "db/settings.hpp"
#include "db/test_support.hpp"

namespace velmora::app {
namespace {

using namespace std::chrono_literals;

// Drives the poller against a fresh database, with stub callbacks that succeed without any
// network. A test writes settings to configure steps, builds a poller from options(), then calls
// cycle() directly or run() on a thread. What the steps did is read from captured stderr. The
// fixture owns the running flag and hands it over by address, so a change made in a test reaches a
// poller that already exists.
class MailPollerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = db::open_database(dir.path / "velmora.db");
    ASSERT_TRUE(conn);
    state.db = std::make_shared<db::DbHandle>(std::move(*conn));
  }
  void set(std::string_view key, std::string_view value) {
    auto conn = state.db->lock();
    ASSERT_TRUE(db::set_setting(*conn, key, value));
  }
  MailPollerOptions options() {
    return {.running = &running,
            .conversation = [](const AppState&, std::string_view, std::string_view, std::string_view, std::string_view)
                -> Result<std::string> { return std::string("yanıt"); },
            .whatsapp_send = [](const records::AppSettings&, std::string_view, std::string_view) -> Status {
              return {};
            }};
  }

  test::TempDir dir;
  AppState state;
  std::atomic<bool> running{true};
};

TEST(MailChannels, TheInboxNeedsHostAndUserButNoPassword) {
  records::AppSettings s;
  EXPECT_FALSE(mailbox_configured(s));
  s.imap_host = "imap.example";
  EXPECT_FALSE(mailbox_configured(s));
  s.imap_user = "studio@example";
  EXPECT_TRUE(mailbox_configured(s)) << "a missing password still tries, and its refusal is the cycle's line";
}

TEST_F(MailPollerTest, EachFailedStepIsItsLineInOrder) {
  set("imap_host", "127.0.0.1");
  set("imap_port", "1");
  set("imap_user", "u");
  set("relay_url", "https://127.0.0.1:1");
  set("relay_api_key", "k");
  set("whatsapp_phone_id", "p");
  set("whatsapp_token", "t");
  {
    // The braces give the connection back before set() and the cycle lock the handle again.
    // Renaming the table makes the query's failure certain and its message predictable.
    auto conn = state.db->lock();  // the reminder query then fails in the database layer
    ASSERT_TRUE(conn->execute_batch("ALTER TABLE deliveries RENAME TO deliveries_gone;"));
  }
  set("smtp_host", "127.0.0.1");
  set("smtp_user", "u");
  MailPoller poller(state, options());
  ::testing::internal::CaptureStderr();
  poller.cycle();
  const std::string err = ::testing::internal::GetCapturedStderr();
  const auto imap = err.find("IMAP poll error: IMAP sunucusuna bağlanılamadı (127.0.0.1:1).\n");
  const auto reminder = err.find("Reminder error: no such table: deliveries");
  const auto relay = err.find("WhatsApp poll error: Relay kaydı başarısız\n");
  // Presence has to be asserted before order: npos is the largest offset, so a missing reminder
  // line would otherwise still satisfy the first comparison below.
  ASSERT_NE(imap, std::string::npos) << err;
  ASSERT_NE(reminder, std::string::npos) << err;
  ASSERT_NE(relay, std::string::npos) << err;
  EXPECT_LT(imap, reminder);
  EXPECT_LT(reminder, relay);
}

TEST_F(MailPollerTest, AClearedFlagStopsTheCycleAndTheWait) {
  set("imap_host", "127.0.0.1");
  set("imap_port", "1");
  set("imap_user", "u");
  // The inbox is configured above, so empty stderr comes from the flag and not from missing
  // settings.
  running = false;
  MailPoller stopped(state, options());
  ::testing::internal::CaptureStderr();
  stopped.cycle();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "no step starts once the flag is clear";

  running = true;
  MailPoller poller(state, options());
  ::testing::internal::CaptureStderr();
  std::thread loop([&] { poller.run(); });
  std::this_thread::sleep_for(500ms);  // the first cycle is done, the 30-second wait has begun
  const auto cleared = std::chrono::steady_clock::now();
  running = false;
  // The join comes before the capture ends, so the loop no longer writes to stderr by then, and
  // the poller outlives its thread.
  loop.join();
  (void)::testing::internal::GetCapturedStderr();
  // The bound lies far below the 30-second wait, so it holds only if the wait itself notices the
  // cleared flag.
  EXPECT_LT(std::chrono::steady_clock::now() - cleared, 1500ms);
}

}  // namespace
}  // namespace velmora::app
