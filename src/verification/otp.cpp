/*
 * Draws, hashes, stores and checks the codes of a session, whose row in message_sessions holds the
 * hash, expiry, attempts and block. generate_otp_code makes the text and issue_otp stores its hash
 * in place of the one before. check_otp settles what it can without hashing, compares, and writes
 * its verdict against the same hash. A separate table counts the code mails asked for by strangers
 * within a sliding hour.
 */
#include "verification/otp.hpp"

#include <fmt/format.h>

#include "core/ids.hpp"
#include "verification/bcrypt.hpp"

namespace velmora::verification {

namespace {

// The largest multiple of 1,000,000 that fits in 32 bits.
constexpr std::uint32_t kDrawLimit = 4'294'000'000u;

struct PendingCode {
  std::optional<std::string> hash;
  std::optional<std::string> expires;
  std::int64_t attempts = 0;
  std::optional<std::string> blocked_until;
};

Result<PendingCode> read_pending(db::Connection& conn, std::string_view id) {
  return conn.query_row(
      "SELECT otp_hash, otp_expires, attempt_count, blocked_until FROM message_sessions WHERE id = ?1",
      [](const db::Statement& r) -> Result<PendingCode> {
        auto hash = r.column_opt_text(0);
        if (!hash) return std::unexpected(hash.error());
        auto expires = r.column_opt_text(1);
        if (!expires) return std::unexpected(expires.error());
        auto attempts = r.column_opt_i64(2);
        if (!attempts) return std::unexpected(attempts.error());
        auto blocked = r.column_opt_text(3);
        if (!blocked) return std::unexpected(blocked.error());
        return PendingCode{std::move(*hash), std::move(*expires), attempts->value_or(0), std::move(*blocked)};
      },
      id);
}

// The tests that need no hashing, in their order; a code to verify leaves them undecided.
Result<std::optional<OtpCheck>> precheck(db::Connection& conn, std::string_view id, const PendingCode& p,
                                         TimePoint now) {
  if (p.blocked_until)
    if (const auto until = parse_rfc3339(*p.blocked_until); until && now < *until) return OtpCheck::blocked;
  // The limit is tested when the next answer comes: wrong answers at counts 0, 1 and 2 raise it to
  // 3 and are reported as wrong. The fourth answer is blocked for 900 seconds before its code is
  // looked at, even if it is right.
  if (p.attempts >= kMaxWrongAttempts) {
    auto blocked = conn.execute(
        "UPDATE message_sessions SET state = 'BLOCKED', blocked_until = ?2, updated_at = ?3 WHERE id = ?1", id,
        format_rfc3339(now + kBlockDuration), format_rfc3339(now));
    if (!blocked) return std::unexpected(blocked.error());
    return OtpCheck::blocked;
  }
  // A verified code has had its hash cleared, so sending it again ends here.
  if (!p.hash || !p.expires) return OtpCheck::no_code;
  if (const auto expires = parse_rfc3339(*p.expires); expires && now > *expires) return OtpCheck::expired;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> otp_code_from_draw(std::uint32_t draw) {
  // 32 bits give 4,294,967,296 draws, 967,296 above the limit. Kept, they would make the codes
  // 000000 to 967295 come up 4,295 times and the others 4,294. The highest accepted draw,
  // 4,293,999,999, gives "999999".
  if (draw >= kDrawLimit) return std::nullopt;
  return fmt::format("{:06}", draw % 1'000'000u);
}

Result<std::string> generate_otp_code() {
  // A rejected draw, about one in 4,440, is thrown away and new bytes are read; a failing random
  // source ends the loop with its error.
  for (;;) {
    std::uint8_t bytes[4];
    if (auto ok = secure_random(bytes); !ok) return std::unexpected(ok.error());
    const std::uint32_t draw = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
                               std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
    if (auto code = otp_code_from_draw(draw)) return std::move(*code);
  }
}

Result<std::string> hash_otp_code(std::string_view code) { return bcrypt_hash(code); }

Status store_otp(db::Connection& conn, std::string_view session_id, std::string_view hash, const Clock& clock) {
  const TimePoint now = clock.now();
  // Overwriting the hash ends the earlier code at once, even one being checked at this moment,
  // since check_otp's writes look for the old hash.
  auto stored = conn.execute(
      "UPDATE message_sessions SET otp_hash = ?2, otp_expires = ?3, state = 'OTP_PENDING', updated_at = ?4\n"
      "         WHERE id = ?1",
      session_id, hash, format_rfc3339(now + kOtpLifetime), format_rfc3339(now));
  if (!stored) return std::unexpected(stored.error());
  return {};
}

Status issue_otp(db::DbHandle& db, std::string_view session_id, std::string_view code, const Clock& clock) {
  auto hash = hash_otp_code(code);
  if (!hash) return std::unexpected(hash.error());
  auto conn = db.lock();
  return store_otp(*conn, session_id, *hash, clock);
}

Result<std::int64_t> stranger_codes_in_window(db::Connection& conn, std::string_view wedding_id, const Clock& clock) {
  // julianday makes this a comparison of moments, not of text. A mail sent exactly 3600 seconds
  // ago is no longer counted.
  return conn.query_row(
      "SELECT COUNT(*) FROM stranger_code_mails WHERE wedding_id = ?1 AND julianday(sent_at) > julianday(?2)",
      [](const db::Statement& r) { return r.column_i64(0); }, wedding_id,
      format_rfc3339(clock.now() - kStrangerCodeWindow));
}

Status record_stranger_code(db::Connection& conn, std::string_view wedding_id, std::string_view session_id,
                            const Clock& clock) {
  const TimePoint now = clock.now();
  // The <= mirrors the > of the count, so no row that still counts is removed. Old rows of every
  // wedding go, not only of this one.
  if (auto old = conn.execute("DELETE FROM stranger_code_mails WHERE julianday(sent_at) <= julianday(?1)",
                              format_rfc3339(now - kStrangerCodeWindow));
      !old)
    return std::unexpected(old.error());
  auto added = conn.execute(
      "INSERT INTO stranger_code_mails (id, wedding_id, session_id, sent_at) VALUES (?1, ?2, ?3, ?4)", new_uuid_v4(),
      wedding_id, session_id, format_rfc3339(now));
  if (!added) return std::unexpected(added.error());
  return {};
}

Result<OtpCheck> check_otp(db::DbHandle& db, std::string_view session_id, std::string_view code,
                           const Clock& clock) {
  std::string hash;
  {
    auto conn = db.lock();
    auto pending = read_pending(*conn, session_id);
    if (!pending) return std::unexpected(pending.error());
    auto decided = precheck(*conn, session_id, *pending, clock.now());
    if (!decided) return std::unexpected(decided.error());
    if (*decided) return **decided;
    // The hash is moved out because the lock goes at the end of this block, before the slow
    // comparison.
    hash = std::move(*pending->hash);
  }
  // A stored text that is not a bcrypt hash never verifies: it counts as a wrong answer.
  const bool matches = bcrypt_verify(code, hash);

  auto conn = db.lock();
  const std::string now = now_rfc3339(clock);
  // Both writes hold only while the session keeps the hash that was checked; the
  // success also only while no other answer has used up the attempts meanwhile.
  auto written = matches
                     ? conn->execute("UPDATE message_sessions SET state = 'VERIFIED', otp_hash = NULL, updated_at = ?3"
                                     " WHERE id = ?1 AND otp_hash = ?2 AND attempt_count < ?4",
                                     session_id, hash, now, kMaxWrongAttempts)
                     : conn->execute("UPDATE message_sessions SET attempt_count = attempt_count + 1, updated_at = ?3"
                                     " WHERE id = ?1 AND otp_hash = ?2",
                                     session_id, hash, now);
  if (!written) return std::unexpected(written.error());
  // Of two right answers checked at once, the first clears the hash; the second then updates zero
  // rows and is reported as wrong, without raising the counter.
  return matches && *written == 1 ? OtpCheck::verified : OtpCheck::wrong;
}

}  // namespace velmora::verification
