// The conversation's wedding search on a real database file: two candidates on one day
// whose venues are written alike once folded (with and without Turkish letters) leave
// only the detail field to tell them apart.
#include "verification/search.hpp"

#include <gtest/gtest.h>

#include "db/database.hpp"
#include "db/test_support.hpp"
#include "verification/sessions.hpp"
#include "wedding/repository.hpp"

namespace velmora::verification {
namespace {

TEST(ConversationSearch, VenuesAreComparedInTheTurkishFold) {
  struct Case {
    const char* first_venue;
    const char* second_venue;
    bool same_venue;
  } cases[] = {
      {"Çırağan Sarayı", "CIRAGAN SARAYI", true},
      {"Çırağan Sarayı", "ciragan sarayi", true},
      {"Çırağan Sarayı", "Çıralı Sarayı", false},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    auto conn = db::open_database(dir.path / "velmora.db");
    ASSERT_TRUE(conn) << conn.error().message;
    db::DbHandle db(std::move(*conn));
    const TestClock clock(std::chrono::sys_days{std::chrono::year{2026} / 6 / 1});
    std::string session;
    {
      auto guard = db.lock();
      for (const auto& [venue, bride] : {std::pair(c.first_venue, "Ayşe"), std::pair(c.second_venue, "Elif")}) {
        records::CreateWeddingInput in;
        in.date = "2026-07-15";
        in.venue = venue;
        in.bride_name = bride;
        in.email_primary = "cift@example.com";
        in.phone_primary = "0532 123 45 67";
        ASSERT_TRUE(wedding::create_wedding_record(guard.conn(), in, clock));
      }
      session = *find_or_create_session(guard.conn(), "email", "musteri@example.com", clock);
    }
    // Both weddings score alike (the date and a venue word): the customer is asked.
    auto outcome = search_session_wedding(db, records::AppSettings{}, session, "15 Temmuz 2026 sarayi düğünü", clock);
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(outcome->kind, SessionSearchOutcome::Kind::clarify) << c.second_venue;
    EXPECT_EQ(outcome->same_venue, c.same_venue) << c.second_venue;
  }
}

}  // namespace
}  // namespace velmora::verification
