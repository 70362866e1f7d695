// One-time codes on a real database: the draw, the stored hash (checked by Debian's
// python3-bcrypt both ways), and check_otp's answers in their order. Most cases store a
// cost-4 hash of their own so that each check hashes in a millisecond; issue_otp itself
// always hashes at cost 12.
#include "verification/otp.hpp"

#include <crypt.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <latch>
#include <memory>
#include <regex>
#include <thread>

#include "db/database.hpp"
#include "db/test_support.hpp"
#include "verification/bcrypt.hpp"
#include "verification/sessions.hpp"

namespace velmora::verification {
namespace {

using namespace std::chrono_literals;

// Runs Debian's python3 (python3-bcrypt) and answers its stdout without the final line break.
std::string python(const std::string& program) {
  // The shell sees the program inside single quotes, so the $ signs of a bcrypt hash and the
  // double quotes reach Python untouched; a program must therefore hold no single quote of its
  // own.
  const std::string command = "/usr/bin/python3 -c '" + program + "'";
  // When popen fails the pointer is null, the read loop is skipped and the answer is empty.
  // Python's exit status is dropped, so a failed script shows only as output that does not match.
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The order of the members matters: id is made by a call that uses db and clock, and db opens a
// file inside dir. Destruction runs in reverse, so the database goes before its directory.
class Codes : public ::testing::Test {
 protected:
  test::TempDir dir;
  db::DbHandle db{open()};
  TestClock clock{*parse_rfc3339("2026-06-24T10:00:00+00:00")};
  std::string id = make_session();

  db::Connection open() {
    auto c = db::open_database(dir.path / "velmora.db");
    // Google Test's ASSERT macros need a void function, so a failed open throws instead.
    if (!c) throw std::runtime_error(c.error().message);
    return std::move(*c);
  }
  std::string make_session() {
    auto conn = db.lock();
    return *find_or_create_session(*conn, "email", "ali@x.com", clock);
  }
  // A pending code stored directly, as issue_otp would, with a cheap hash.
  void pending(std::string_view hash, std::string_view expires = "2026-06-24T10:05:00+00:00",
               std::int64_t attempts = 0) {
    // blocked_until is left as it was, so a block set earlier outlives the new code. A failed
    // ASSERT here leaves only this helper; the test goes on, marked as failed.
    auto conn = db.lock();
    ASSERT_TRUE(conn->execute(
        "UPDATE message_sessions SET otp_hash = ?2, otp_expires = ?3, attempt_count = ?4, state = 'OTP_PENDING'"
        " WHERE id = ?1",
        id, hash, expires, attempts));
  }
  std::string column(std::string_view name) {
    auto conn = db.lock();
    // A column name cannot be bound as a parameter, so it is joined into the SQL; pass only
    // literals. The cast lets counters be compared as text, such as "3".
    auto v = conn->query_row("SELECT CAST(" + std::string(name) + " AS TEXT) FROM message_sessions WHERE id = ?1",
                             [](const db::Statement& r) { return r.column_opt_text(0); }, id);
    // A failed query reads as "<null>" too, just like a NULL column.
    return v && *v ? **v : "<null>";
  }
  OtpCheck check(std::string_view code) {
    auto answer = check_otp(db, id, code, clock);
    EXPECT_TRUE(answer) << (answer ? "" : answer.error().message);
    // After an error no_code is only a filler; the expectation above has already failed the test.
    return answer ? *answer : OtpCheck::no_code;
  }
};

// Of the 2^32 draws, the first 4,294,000,000 give each code exactly 4294 times. The remaining
// 967,296 would favour the low codes, so they give no code and need a new draw.
TEST(OtpDraw, SixDigitsWithoutBias) {
  struct Case { std::uint32_t draw; std::optional<std::string> code; };
  const Case cases[] = {
      {0, "000000"},          {42, "000042"},          {999'999, "999999"},
      {1'000'000, "000000"},  {4'293'999'999u, "999999"}, {4'294'000'000u, std::nullopt},
      {0xffff'ffffu, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(otp_code_from_draw(c.draw), c.code) << c.draw;
  for (int i = 0; i < 20; ++i) {
    auto code = generate_otp_code();
    ASSERT_TRUE(code);
    EXPECT_TRUE(std::regex_match(*code, std::regex("[0-9]{6}"))) << *code;
  }
}

TEST_F(Codes, IssuedHashIsBcryptAndVerifiesOnceAtExactlyItsExpiry) {
  ASSERT_TRUE(issue_otp(db, id, "004217", clock));
  const std::string hash = column("otp_hash");
  // The 53 characters after the cost are 22 of salt and 31 of hash, 60 in all with the prefix.
  EXPECT_TRUE(std::regex_match(hash, std::regex(R"(^\$2b\$12\$[./A-Za-z0-9]{53}$)"))) << hash;
  EXPECT_EQ(column("otp_expires"), "2026-06-24T10:05:00+00:00");
  EXPECT_EQ(column("state"), "OTP_PENDING");
  EXPECT_EQ(column("blocked_until"), "<null>");
  {
    // The handle is held only for this block, since column and check lock the database themselves.
    auto conn = db.lock();
    auto holding = conn->query_row(
        "SELECT count(*) FROM message_sessions WHERE instr(id || sender_id || otp_hash || otp_expires, '004217') > 0",
        [](const db::Statement& r) { return r.column_i64(0); });
    EXPECT_EQ(*holding, 0);  // the clear code is nowhere
  }
  // An independent bcrypt agrees.
  EXPECT_EQ(python("import bcrypt; print(bcrypt.checkpw(b\"004217\", b\"" + hash + "\"))"), "True");
  EXPECT_EQ(python("import bcrypt; print(bcrypt.checkpw(b\"004218\", b\"" + hash + "\"))"), "False");

  // 10:00:00 plus 300 s is the expiry itself, which still counts as in time.
  clock.advance(300s);
  EXPECT_EQ(check("004217"), OtpCheck::verified);
  EXPECT_EQ(column("state"), "VERIFIED");
  EXPECT_EQ(column("otp_hash"), "<null>");
  EXPECT_EQ(check("004217"), OtpCheck::no_code);
  EXPECT_EQ(column("attempt_count"), "0");
}

TEST_F(Codes, VerifiesTheHashOfAnIndependentBcrypt) {
  const std::string theirs = python("import bcrypt; print(bcrypt.hashpw(b\"654321\", bcrypt.gensalt(12)).decode())");
  // Stops here when Python gave nothing usable, before its output is stored as a hash.
  ASSERT_TRUE(is_bcrypt_hash(theirs)) << theirs;
  EXPECT_FALSE(bcrypt_verify("654320", theirs));
  pending(theirs);
  EXPECT_EQ(check("654321"), OtpCheck::verified);
  // Python's older "$2a$" and "$2y$" prefixes read too.
  const std::string old = python("import bcrypt; print(bcrypt.hashpw(b\"1\", bcrypt.gensalt(4, prefix=b\"2a\")).decode())");
  EXPECT_TRUE(bcrypt_verify("1", old)) << old;
}

TEST_F(Codes, ThreeWrongAnswersCountedTheFourthBlocksEvenWhenRight) {
  pending(*bcrypt_hash("123456", 4));
  struct Step { std::string_view code; OtpCheck answer; std::string_view attempts; std::string_view state; };
  const Step steps[] = {
      {"000000", OtpCheck::wrong, "1", "OTP_PENDING"},
      {"111111", OtpCheck::wrong, "2", "OTP_PENDING"},
      {"222222", OtpCheck::wrong, "3", "OTP_PENDING"},
      {"123456", OtpCheck::blocked, "3", "BLOCKED"},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(check(s.code), s.answer) << s.code;
    EXPECT_EQ(column("attempt_count"), s.attempts) << s.code;
    EXPECT_EQ(column("state"), s.state) << s.code;
  }
  // The fourth answer came at 10:00, so the block runs 15 minutes from there.
  EXPECT_EQ(column("blocked_until"), "2026-06-24T10:15:00+00:00");
  // During the block nothing is written; once it has run out the next answer blocks again.
  clock.set(*parse_rfc3339("2026-06-24T10:14:59+00:00"));
  EXPECT_EQ(check("123456"), OtpCheck::blocked);
  EXPECT_EQ(column("blocked_until"), "2026-06-24T10:15:00+00:00");
  clock.set(*parse_rfc3339("2026-06-24T10:15:00+00:00"));
  // The end of a block is exclusive: at 10:15:00 the old one is over, but the count is still 3, so
  // a new one starts and runs to 10:30.
  EXPECT_EQ(check("123456"), OtpCheck::blocked);
  EXPECT_EQ(column("blocked_until"), "2026-06-24T10:30:00+00:00");
  // A new code keeps the count: the session can never verify again.
  clock.set(*parse_rfc3339("2026-06-24T11:00:00+00:00"));
  pending(*bcrypt_hash("777777", 4), "2026-06-24T11:05:00+00:00", 3);
  EXPECT_EQ(check("777777"), OtpCheck::blocked);
}

TEST_F(Codes, ExpiredAndMissingCodesCountNothing) {
  EXPECT_EQ(check("123456"), OtpCheck::no_code);
  pending(*bcrypt_hash("123456", 4));
  clock.set(*parse_rfc3339("2026-06-24T10:05:00+00:00") + 1ns);
  // Three wrong answers would use up the limit if they counted; the right code below would then
  // answer blocked, not expired.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(check("000000"), OtpCheck::expired);
  EXPECT_EQ(check("123456"), OtpCheck::expired);
  EXPECT_EQ(column("attempt_count"), "0");
  // Stored times that are no times are passed over: no block, not expired.
  pending(*bcrypt_hash("123456", 4), "bozuk");
  {
    auto conn = db.lock();
    ASSERT_TRUE(conn->execute("UPDATE message_sessions SET blocked_until = 'bozuk' WHERE id = ?1", id));
  }
  EXPECT_EQ(check("123456"), OtpCheck::verified);
  // An unknown session is an error, not an answer, so this goes past check(), which expects a
  // value.
  auto missing = check_otp(db, "nope", "123456", clock);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Query returned no rows");
}

TEST_F(Codes, AStoredTextThatIsNoBcryptHashNeverVerifies) {
  // A SHA-512 crypt hash of the very code would verify if it reached crypt_rn.
  crypt_data data{};
  const std::string sha512 = crypt_rn("123456", "$6$saltsalt$", &data, sizeof data);
  ASSERT_TRUE(sha512.starts_with("$6$"));
  std::string bad_char = *bcrypt_hash("123456", 4);
  // Index 59 is the last of the 60 characters, and '!' is outside bcrypt's alphabet; the length
  // stays right.
  bad_char[59] = '!';
  std::string cost_99 = *bcrypt_hash("123456", 4);
  // Indexes 4 and 5 hold the cost, so "04" becomes "99", above bcrypt's highest cost of 31.
  cost_99[4] = '9';
  cost_99[5] = '9';
  const std::string stored[] = {sha512, "123456", "", "$2x$04$" + std::string(53, 'a'), bad_char, cost_99,
                                bcrypt_hash("123456", 4)->substr(0, 59)};
  for (const std::string& s : stored) {
    EXPECT_FALSE(is_bcrypt_hash(s)) << s;
    // Setting the count back to 0 keeps each row at one wrong answer; otherwise the fourth row
    // would be blocked.
    pending(s, "2026-06-24T10:05:00+00:00", 0);
    EXPECT_EQ(check("123456"), OtpCheck::wrong) << s;
    EXPECT_EQ(column("attempt_count"), "1") << s;
  }
}

// A clock that reports when check_otp first reads it (under the lock, before hashing).
class SignallingClock final : public Clock {
 public:
  explicit SignallingClock(const Clock& base) : base_(base) {}
  TimePoint now() const override {
    // Only the first reading counts the latch down, because taking it below zero is undefined.
    if (!signalled_.exchange(true)) read_.count_down();
    return base_.now();
  }
  std::chrono::seconds utc_offset(TimePoint at) const override { return base_.utc_offset(at); }
  void wait() const { read_.wait(); }

 private:
  const Clock& base_;
  // now() is const and runs on the checker's thread, hence mutable and atomic.
  mutable std::atomic<bool> signalled_{false};
  mutable std::latch read_{1};
};

TEST_F(Codes, AnAnswerToACodeReplacedMeanwhileIsWrongAndCountsNothing) {
  // Cost 12 means 4096 rounds against 16 at cost 4, which keeps the checker hashing long enough
  // for the code to be replaced.
  pending(*bcrypt_hash("123456", 12));
  const std::string replacement = *bcrypt_hash("999999", 4);
  SignallingClock signalling(clock);
  std::optional<Result<OtpCheck>> answer;
  std::thread checker([&] { answer = check_otp(db, id, "123456", signalling); });
  signalling.wait();
  {
    auto conn = db.lock();  // taken while the checker hashes
    // The checker first reads the clock while holding the lock, so this update has to wait until
    // it lets go, with the old hash already read.
    ASSERT_TRUE(conn->execute("UPDATE message_sessions SET otp_hash = ?2 WHERE id = ?1", id, replacement));
  }
  checker.join();
  ASSERT_TRUE(answer && *answer);
  // 123456 matches the old hash, but the stored one has changed, so it does not verify, and the
  // new code keeps all its attempts.
  EXPECT_EQ(**answer, OtpCheck::wrong);
  EXPECT_EQ(column("attempt_count"), "0");
  EXPECT_EQ(column("state"), "OTP_PENDING");
  EXPECT_EQ(column("otp_hash"), replacement);
}

}  // namespace
}  // namespace velmora::verification
